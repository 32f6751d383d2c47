#ifndef QVPLAYER_LANDOMAIN_QVLANUNICASTAUTHSTREAM_H_
#define QVPLAYER_LANDOMAIN_QVLANUNICASTAUTHSTREAM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/LanDomain/QVLanUnicastStream.h"

// The authentication channel of a unicast group. The request written to it
// goes to every member, as on any group stream, but each member answers on
// its own: the first read collects every member's whole answer (header and
// payload, each member with its own length), judges it, and writes the
// member's verdict where the group will look at its next set-up. The reader
// is then given one answer: the first member's that accepted, else the first
// one that came back whole (a refusal), else an error.
//
// The channel serves one exchange; once the answer has been read, further
// reads find the end of the stream.
class QVLanUnicastAuthStream : public QVLanUnicastStream {
 public:
  enum Verdict : int { kAwaitingAnswer, kAccepted, kRefused };
  // Shared by the channel, which writes it, and the group, which reads it
  // after the channel has gone.
  using VerdictSlot = std::shared_ptr<std::atomic<Verdict>>;

  struct Member {
    std::string address;  // for the log
    QVStream* stream;     // connected to the member's reception port
    VerdictSlot verdict;
  };

  // Takes the members' streams over: they end with the channel.
  explicit QVLanUnicastAuthStream(const std::vector<Member>& members);
  ~QVLanUnicastAuthStream() override;

  static VerdictSlot NewVerdict();

  // Each member's answer is awaited with the time-out given (0: each member
  // stream's own read time-out).
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;

 protected:
  // A member whose request could not be written has refused.
  void OnMemberDropped(QVStream* member) override;

 private:
  // The whole answer of one member, or false.
  static bool ReadMemberAnswer(QVStream* stream, int seconds, int microseconds,
                               std::vector<uint8_t>* answer);
  static bool AnswerAccepts(const std::vector<uint8_t>& answer);
  void CollectAnswers(int seconds, int microseconds);
  // Hands out the next bytes of the collected answer.
  talk_base::StreamResult Serve(void* buffer, size_t length, size_t* read, int* error,
                                bool whole_length);
  talk_base::StreamResult CollectAndServe(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds, bool whole_length);

  const std::vector<Member> members_;  // the channel holds a reference on each stream

  // Guards what follows: the answers are collected once, by the first reader.
  std::mutex answer_mutex_;
  bool collected_ = false;
  bool answered_ = false;  // some member's answer came back whole
  std::vector<uint8_t> answer_;
  size_t served_ = 0;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANUNICASTAUTHSTREAM_H_
