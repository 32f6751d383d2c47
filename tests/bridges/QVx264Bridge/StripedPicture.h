#ifndef TESTS_BRIDGES_QVX264BRIDGE_STRIPEDPICTURE_H_
#define TESTS_BRIDGES_QVX264BRIDGE_STRIPEDPICTURE_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/bridges/QVx264Bridge/X264BridgeLibrary.h"

// One I420 picture in a bridge buffer, cut into stripes the way the encoder
// cuts it: every stripe but the last has the regular height (the picture
// height over the stripe count, made even); the last takes the rest. The
// content moves from frame to frame, and each component has its own pattern
// so that swapped or misaddressed planes show in the decoded pictures.
class StripedPicture {
 public:
  struct Stripe {
    int top;
    int height;
    uint8_t* planes[3];
  };

  StripedPicture(X264BridgeLibrary& bridge, int width, int height, int stripeCount)
      : bridge_(bridge), width_(width), height_(height) {
    buffer_ = static_cast<uint8_t*>(bridge_.memMalloc(static_cast<size_t>(width) * height / 2 * 3));
    const int regular = height / stripeCount / 2 * 2;
    uint8_t* y = buffer_;
    uint8_t* cb = buffer_ + width * height;
    for (int i = 0; i < stripeCount; ++i) {
      const int stripeHeight = i + 1 < stripeCount ? regular : height - (stripeCount - 1) * regular;
      stripes_.push_back({i * regular, stripeHeight, {y, cb, cb + width * height / 4}});
      y += regular * width;
      cb += regular * width / 4;
    }
  }
  ~StripedPicture() { bridge_.memFree(buffer_); }
  StripedPicture(const StripedPicture&) = delete;
  StripedPicture& operator=(const StripedPicture&) = delete;

  const std::vector<Stripe>& stripes() const { return stripes_; }
  int width() const { return width_; }

  void Fill(int frame) {
    uint8_t* y = buffer_;
    uint8_t* cb = y + width_ * height_;
    uint8_t* cr = cb + width_ * height_ / 4;
    for (int row = 0; row < height_; ++row)
      for (int column = 0; column < width_; ++column) y[row * width_ + column] = Luma(row, column, frame);
    for (int row = 0; row < height_ / 2; ++row) {
      for (int column = 0; column < width_ / 2; ++column) {
        cb[row * width_ / 2 + column] = Cb(row, column);
        cr[row * width_ / 2 + column] = Cr(row, column);
      }
    }
  }

  // The expected samples of one stripe of `frame`, as an I420 picture of the
  // stripe's size (what a decoder of that stripe's stream gives back).
  std::vector<uint8_t> ExpectedStripe(const Stripe& stripe, int frame) const {
    std::vector<uint8_t> out;
    for (int row = 0; row < stripe.height; ++row)
      for (int column = 0; column < width_; ++column) out.push_back(Luma(stripe.top + row, column, frame));
    for (int row = 0; row < stripe.height / 2; ++row)
      for (int column = 0; column < width_ / 2; ++column) out.push_back(Cb(stripe.top / 2 + row, column));
    for (int row = 0; row < stripe.height / 2; ++row)
      for (int column = 0; column < width_ / 2; ++column) out.push_back(Cr(stripe.top / 2 + row, column));
    return out;
  }

 private:
  // Smooth ramps, easy to encode, shifted by the frame number.
  static uint8_t Luma(int row, int column, int frame) {
    return static_cast<uint8_t>(16 + ((row + column + 4 * frame) % 200));
  }
  static uint8_t Cb(int row, int column) { return static_cast<uint8_t>(64 + (column % 128)); }
  static uint8_t Cr(int row, int column) { return static_cast<uint8_t>(192 - (row % 128)); }

  X264BridgeLibrary& bridge_;
  int width_;
  int height_;
  uint8_t* buffer_ = nullptr;
  std::vector<Stripe> stripes_;
};

#endif  // TESTS_BRIDGES_QVX264BRIDGE_STRIPEDPICTURE_H_
