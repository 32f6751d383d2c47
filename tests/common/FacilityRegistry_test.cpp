/*
 * Checks how FacilityRegistry finds factories and objects by name and by type. A name belongs to
 * its first registration until that is removed, while a type may have several names and answers
 * with the earliest one still there. Lookups that find nothing give null. The fake factory returns
 * its own address, so comparing the result of Create with a fixture member shows which factory
 * ran.
 */
#include "common/FacilityRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Creates nothing of its own: returns its own address, so a test can tell
// which factory answered, and notes the names it was asked for.
class FakeFactory : public FacilityFactory {
 public:
  void* Create(const std::string& name) override {
    asked.push_back(name);
    return this;
  }
  std::vector<std::string> asked;
};

class FacilityRegistryTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last. Tests leave entries registered, and the factories and
  // objects behind them are gone by then, so the registry's destructor must not use those
  // pointers.
  FacilityRegistry registry_;
  FakeFactory first_;
  FakeFactory second_;
  // Only the addresses of these two are compared; their values play no part.
  int object_a_ = 0;
  int object_b_ = 0;
};

TEST_F(FacilityRegistryTest, CreatesByNameWithTheNamedFactory) {
  ASSERT_TRUE(registry_.RegisterFactory("QVx264Encoder", &first_));
  EXPECT_EQ(registry_.Create("QVx264Encoder"), &first_);
  EXPECT_EQ(first_.asked, (std::vector<std::string>{"QVx264Encoder"}));
}

TEST_F(FacilityRegistryTest, FirstRegistrationOfANameWinsAndTheLoserIsNotTyped) {
  ASSERT_TRUE(registry_.RegisterFactory(FacilityType_VideoEncoder, "Encoder", &first_));
  EXPECT_FALSE(registry_.RegisterFactory(FacilityType_AudioEncoder, "Encoder", &second_));
  EXPECT_EQ(registry_.Create("Encoder"), &first_);
  // The refused call must not record its type either. Otherwise the audio type would lead to the
  // name "Encoder" and from there to first_, which was registered for video.
  EXPECT_EQ(registry_.Create(FacilityType_AudioEncoder), nullptr);
}

TEST_F(FacilityRegistryTest, TypeCreatesWithItsEarliestFactoryStillRegistered) {
  registry_.RegisterFactory(FacilityType_VideoReader, "ReaderOne", &first_);
  registry_.RegisterFactory(FacilityType_VideoReader, "ReaderTwo", &second_);
  EXPECT_EQ(registry_.Create(FacilityType_VideoReader), &first_);
  // A creation by type still hands the factory the name it was registered under, so one factory
  // can serve several names.
  EXPECT_EQ(first_.asked, (std::vector<std::string>{"ReaderOne"}));

  // Removing the pair moves the type on to ReaderTwo and also frees the name ReaderOne.
  registry_.UnregisterFactory(FacilityType_VideoReader, "ReaderOne");
  EXPECT_EQ(registry_.Create(FacilityType_VideoReader), &second_);
  EXPECT_EQ(registry_.Create("ReaderOne"), nullptr);
}

TEST_F(FacilityRegistryTest, CreateFindsNothingWithoutAFactory) {
  registry_.RegisterFactory(FacilityType_DesktopFeature, "Desktop", &first_);
  struct Case {
    const char* label;
    void* created;
  };
  // The three lookups run while the table is built. One factory is registered under another name
  // and type, so a null here does not come from an empty registry.
  const Case cases[] = {
      {"unknown name", registry_.Create("Nobody")},
      {"image-cast type", registry_.Create(FacilityType_ImageCastFeature)},
      {"muxer type", registry_.Create(FacilityType_Muxer)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.created, nullptr);
  }
  // The registered factory must not even be asked when the name or type is not its own.
  EXPECT_TRUE(first_.asked.empty());
}

TEST_F(FacilityRegistryTest, ListsEveryRegisteredFacilityName) {
  registry_.RegisterFactory("B", &first_);
  registry_.RegisterFactory(FacilityType_Muxer, "A", &second_);
  registry_.RegisterFactory("C", &first_);
  registry_.UnregisterFactory("C");
  // The list is sorted by name, not by order of registration, and holds typed and untyped
  // factories alike: B, A and C go in, C is removed, and A, B comes out.
  EXPECT_EQ(registry_.GetFactoryNames(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(FacilityRegistryTest, FactoryMayUseTheRegistryFromItsCreate) {
  class LookupFactory : public FacilityFactory {
   public:
    explicit LookupFactory(FacilityRegistry* registry) : registry_(registry) {}
    // Calls back into the registry while its Create is still running. A registry that held a
    // non-recursive lock around the factory call would deadlock here.
    void* Create(const std::string&) override { return registry_->GetObject("Context"); }

   private:
    FacilityRegistry* registry_;
  } factory(&registry_);
  registry_.RegisterObject("Context", &object_a_);
  registry_.RegisterFactory("Stage", &factory);
  EXPECT_EQ(registry_.Create("Stage"), &object_a_);
}

TEST_F(FacilityRegistryTest, TakenObjectNameKeepsTheFirstObject) {
  EXPECT_TRUE(registry_.RegisterObject("VS_BulletinBoard", &object_a_));
  EXPECT_FALSE(registry_.RegisterObject("VS_BulletinBoard", &object_b_));
  // Names are shared between typed and untyped objects, so giving a type does not help a taken
  // name. The last check shows that the refusal left the type without an object.
  EXPECT_FALSE(registry_.RegisterObject(FacilityType_CameraFeature, "VS_BulletinBoard", &object_b_));
  EXPECT_EQ(registry_.GetObject("VS_BulletinBoard"), &object_a_);
  EXPECT_EQ(registry_.GetObject(FacilityType_CameraFeature), nullptr);
}

TEST_F(FacilityRegistryTest, UnregisterObjectSaysWhetherTheNameWasThere) {
  registry_.RegisterObject("QVFeature_BulletinBoard", &object_a_);
  EXPECT_TRUE(registry_.UnregisterObject("QVFeature_BulletinBoard"));
  EXPECT_FALSE(registry_.UnregisterObject("QVFeature_BulletinBoard"));
  EXPECT_EQ(registry_.GetObject("QVFeature_BulletinBoard"), nullptr);
}

TEST_F(FacilityRegistryTest, TypedObjectUnregisteredByNameAloneLeavesItsTypeDangling) {
  registry_.RegisterObject(FacilityType_DesktopFeature, "DesktopFeature", &object_a_);
  EXPECT_EQ(registry_.GetObject(FacilityType_DesktopFeature), &object_a_);

  registry_.UnregisterObject("DesktopFeature");
  // The type still leads to the name, but no object is registered under that name any more, so the
  // lookup gives null and not the old pointer.
  EXPECT_EQ(registry_.GetObject(FacilityType_DesktopFeature), nullptr);
  // The pair is still recorded, so the type is not free ...
  EXPECT_FALSE(registry_.RegisterObjectIfTypeFree(FacilityType_DesktopFeature, "Other", &object_b_));
  // ... until it is removed with its type.
  registry_.UnregisterObject(FacilityType_DesktopFeature, "DesktopFeature");
  EXPECT_TRUE(registry_.RegisterObjectIfTypeFree(FacilityType_DesktopFeature, "Other", &object_b_));
}

TEST_F(FacilityRegistryTest, RegisterIfTypeFreeAdmitsOneObjectPerType) {
  EXPECT_TRUE(registry_.RegisterObjectIfTypeFree(FacilityType_CameraFeature, "Camera", &object_a_));
  EXPECT_FALSE(registry_.RegisterObjectIfTypeFree(FacilityType_CameraFeature, "PushCamera", &object_b_));
  EXPECT_EQ(registry_.GetObject("PushCamera"), nullptr);
  // A free type with a taken name is refused as well, and records nothing.
  EXPECT_FALSE(registry_.RegisterObjectIfTypeFree(FacilityType_DesktopFeature, "Camera", &object_b_));
  EXPECT_EQ(registry_.GetObject(FacilityType_DesktopFeature), nullptr);
  EXPECT_TRUE(registry_.RegisterObjectIfTypeFree(FacilityType_DesktopFeature, "Desktop", &object_b_));

  // Removal together with the type frees the type as well, so PushCamera, refused above, is
  // accepted now.
  EXPECT_TRUE(registry_.UnregisterObject(FacilityType_CameraFeature, "Camera"));
  EXPECT_TRUE(registry_.RegisterObjectIfTypeFree(FacilityType_CameraFeature, "PushCamera", &object_b_));
  EXPECT_EQ(registry_.GetObject(FacilityType_CameraFeature), &object_b_);
}

TEST_F(FacilityRegistryTest, ObjectTypeAnswersWithItsEarliestName) {
  registry_.RegisterObject(FacilityType_DesktopFeature, "First", &object_a_);
  // Plain RegisterObject accepts a second name for a type in use, unlike RegisterObjectIfTypeFree.
  // The later one stays hidden from lookups by type until the first is removed.
  registry_.RegisterObject(FacilityType_DesktopFeature, "Second", &object_b_);
  EXPECT_EQ(registry_.GetObject(FacilityType_DesktopFeature), &object_a_);
  registry_.UnregisterObject(FacilityType_DesktopFeature, "First");
  EXPECT_EQ(registry_.GetObject(FacilityType_DesktopFeature), &object_b_);
}

TEST(FacilityRegistryInstanceTest, IsOneRegistryPerProcess) {
  // Needed beside the next check, since two null results would compare equal.
  EXPECT_NE(FacilityRegistry::Instance(), nullptr);
  EXPECT_EQ(FacilityRegistry::Instance(), FacilityRegistry::Instance());
}

}  // namespace
