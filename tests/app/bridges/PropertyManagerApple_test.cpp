/*
 * Drives the interface's view of a PropertyManager through one property's life: observed before it
 * exists, added, changed, then removed. The observer writes each change as "before->after", so the
 * list shows both how often it ran and with which values.
 */
#include "app/bridges/PropertyManagerApple.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/PropertyManager.h"

namespace {

TEST(PropertyManagerAppleTest, ConvertsValuesAndForwardsChangesUntilRemoved) {
  PropertyManager manager;
  PropertyManagerApple face(&manager);
  std::vector<std::string> heard;
  auto handle = face.AddObserver("Name", [&](const UiValue& before, const UiValue& after) {
    heard.push_back(before.text() + "->" + after.text());
  });

  EXPECT_FALSE(face.SetProperty("Name", UiValue::String("x")));  // never added
  EXPECT_TRUE(face.AddProperty("Name", UiValue::String("Salle")));
  EXPECT_TRUE(face.SetProperty("Name", UiValue::String("Salle de r\xC3\xA9union")));
  EXPECT_TRUE(face.SetProperty("Name", UiValue::String("Salle de r\xC3\xA9union")));  // same
  UiValue value;
  ASSERT_TRUE(face.GetProperty("Name", &value));
  EXPECT_EQ("Salle de r\xC3\xA9union", value.text());
  // A single entry after four calls: the refused set, the add and the set to an equal value notify
  // nobody.
  EXPECT_EQ(std::vector<std::string>{"Salle->Salle de r\xC3\xA9union"}, heard);

  face.RemoveObserver("Name", handle);
  face.SetProperty("Name", UiValue::String("other"));
  EXPECT_EQ(1u, heard.size());
  face.RemoveProperty("Name");
  EXPECT_FALSE(face.GetProperty("Name", &value));
}

}  // namespace
