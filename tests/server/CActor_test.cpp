/*
 * Drives an actor's properties through the same "set" and "get" commands a client uses, then tests
 * placement and the property table on their own. In the fixture, a test fills `in`, runs a command
 * by name and reads values or the joined error text from `out`; both maps persist between
 * commands, so tests clear them before reusing them. A rejected value leaves its property as it
 * was and adds an error, but does not make the command itself fail. The later table tests use
 * lambdas in place of an actor to expose order and failure handling.
 */
#include "ActorTestSupport.h"
#include "CActor.h"
#include "CMatrix3x3.h"
#include "CPropertyTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace actortest;

namespace {

// One array shape and whether the property under test accepts it. Sizes beyond `dims` are given as
// 1.
struct SetCase {
  const char* label;
  int dims;
  int sizes[3];
  bool accepted;
};

// Fills the array with consecutive numbers in storage order, so an expected value also tells which
// element it came from.
std::unique_ptr<CDoubleArray> Sized(const SetCase& c, double first) {
  auto a = std::make_unique<CDoubleArray>();
  a->Create(c.dims, c.sizes[0], c.sizes[1], c.sizes[2]);
  for (int i = 0; i < a->nTotalItems; ++i) a->fValues[i] = first + i;
  return a;
}

class ActorProperties : public ::testing::Test {
 protected:
  // Declared before the actor, which is constructed with its address and so must be destroyed
  // first.
  SceneInfo info;
  TestActor actor{&info, 40};
  CParametersMap in, out;

  // Tells two results apart: the name must be found in the actor's table, which is checked here,
  // while the command's own success is returned to the test.
  bool Command(const char* name) {
    bool handled = false;
    const bool found = actor.ProcessCommand(name, &handled, in, out);
    EXPECT_TRUE(found) << name;
    return handled;
  }
};

TEST_F(ActorProperties, OriginTakesAnyArrayOfExactlyThreeValues) {
  const SetCase cases[] = {
      {"1-D 3", 1, {3, 1, 1}, true},  {"3x1", 2, {3, 1, 1}, true},  {"1x3", 2, {1, 3, 1}, true},
      {"1x1x3", 3, {1, 1, 3}, true},  {"1x4", 2, {1, 4, 1}, false}, {"1-D 2", 1, {2, 1, 1}, false},
      {"3x3", 2, {3, 3, 1}, false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A value that no case supplies, so a rejected array can be told from one that was applied,
    // and nothing carries over from the case before.
    actor.SetOrigin(CVector(-1, -2, -3));
    in.Clear();
    out.Clear();
    in.SetArray("origin", Sized(c, 7));
    // The command succeeds even for a refused array; the refusal shows only in the error text.
    EXPECT_TRUE(Command("set"));
    if (c.accepted) {
      EXPECT_EQ(actor.GetOrigin(), CVector(7, 8, 9));
      EXPECT_EQ(Error(out), "");
    } else {
      EXPECT_EQ(actor.GetOrigin(), CVector(-1, -2, -3));
      EXPECT_EQ(Error(out), "'origin' must be size of [3] - ignored");
    }
  }
}

TEST_F(ActorProperties, RotationMustBeTwoDimensionalThreeByThree) {
  // Unlike the origin, the shape counts and not just the number of values: all five arrays hold
  // nine values, and even 3x3x1 is refused for its third dimension.
  const SetCase cases[] = {
      {"3x3", 2, {3, 3, 1}, true},      {"1x9", 2, {1, 9, 1}, false}, {"9x1", 2, {9, 1, 1}, false},
      {"1-D 9", 1, {9, 1, 1}, false},  {"3x3x1", 3, {3, 3, 1}, false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    actor.SetRotation(CMatrix3x3::Identity());
    in.Clear();
    out.Clear();
    in.SetArray("rotation", Sized(c, 1));
    EXPECT_TRUE(Command("set"));
    if (c.accepted) {
      // Element (i, j) of the client's matrix is element (i, j) of the rotation.
      EXPECT_EQ(actor.GetRotation()(0, 0), 1);
      // The array holds 1 to 9 with the first index running fastest, so (1, 0) is the second value
      // and (0, 1) the fourth.
      EXPECT_EQ(actor.GetRotation()(1, 0), 2);
      EXPECT_EQ(actor.GetRotation()(0, 1), 4);
      EXPECT_EQ(actor.GetRotation()(2, 2), 9);
      EXPECT_EQ(Error(out), "");
    } else {
      EXPECT_EQ(actor.GetRotation(), CMatrix3x3::Identity());
      EXPECT_EQ(Error(out), "'rotation' must be [3x3] - ignored");
    }
  }
}

TEST_F(ActorProperties, RejectionsJoinAndTheOtherPropertiesStillApply) {
  in.SetArray("origin", Array2(1, 4, {1, 2, 3, 4}));
  in.SetArray("rotation", Array2(1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Any nonzero number switches the flag on; 5 is used to show that it need not be 1.
  in.SetInt("camera_space", 5);
  EXPECT_TRUE(Command("set"));
  // Errors are joined with a comma and a space, origin before rotation, and the valid camera_space
  // is still applied after both.
  EXPECT_EQ(Error(out), "'origin' must be size of [3] - ignored, 'rotation' must be [3x3] - ignored");
  EXPECT_TRUE(actor.IsCameraSpace());
  in.Clear();
  in.SetInt("camera_space", 0);
  EXPECT_TRUE(Command("set"));
  EXPECT_FALSE(actor.IsCameraSpace());
}

TEST_F(ActorProperties, GetWritesOnlyWhatIsAskedFor) {
  // A flag counts as a request when it is nonzero, so 2 asks and 0 does not, even for get_all. The
  // array count is compared too, which catches properties written without being asked for.
  struct Case {
    std::vector<std::pair<std::string, int>> flags;
    std::vector<std::string> expectedArrays;
    bool expectCameraSpace;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{{"get_origin", 1}}, {"origin"}, false},
      {{{"get_rotation", 2}, {"get_camera_space", 1}}, {"rotation"}, true},
      {{{"get_all", 1}}, {"origin", "rotation"}, true},
      {{{"get_all", 0}, {"get_origin", 0}}, {}, false},
  };
  actor.SetOrigin(CVector(1, 2, 3));
  actor.SetRotation(CMatrix3x3::RotationZ(90));
  for (const Case& c : cases) {
    in.Clear();
    out.Clear();
    for (const auto& f : c.flags) in.SetInt(f.first, f.second);
    EXPECT_TRUE(Command("get"));
    EXPECT_EQ(out.ArrayParams().size(), c.expectedArrays.size());
    for (const std::string& name : c.expectedArrays) EXPECT_NE(out.GetArray(name), nullptr) << name;
    int cameraSpace = -1;
    EXPECT_EQ(out.GetInt("camera_space", &cameraSpace), c.expectCameraSpace);
  }
  in.Clear();
  out.Clear();
  in.SetInt("get_all", 1);
  Command("get");
  const CDoubleArray* origin = out.GetArray("origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->nDimensions, 1);
  EXPECT_EQ(Values(origin), (std::vector<double>{1, 2, 3}));
  const CDoubleArray* rotation = out.GetArray("rotation");
  ASSERT_NE(rotation, nullptr);
  EXPECT_TRUE(rotation->CheckSizes(2, 3, 3));
  // The reply has the same element order as the matrix's own storage, so a client can send back
  // what it got.
  EXPECT_EQ(Values(rotation), std::vector<double>(actor.GetRotation().m, actor.GetRotation().m + 9));
  int cameraSpace = -1;
  EXPECT_TRUE(out.GetInt("camera_space", &cameraSpace));
  EXPECT_EQ(cameraSpace, 0);
}

TEST_F(ActorProperties, ActorTableHasSetAndGetOnly) {
  bool handled = false;
  EXPECT_FALSE(actor.ProcessCommand("test", &handled, in, out));
  // Command names match regardless of case.
  EXPECT_TRUE(actor.ProcessCommand("GET", &handled, in, out));
}

TEST(ActorPlacement, CameraRelativeOriginUsesTheCameraPose) {
  SceneInfo info;
  TestActor camera(&info, 0);
  // The scene must point at the camera before the relative origin is asked for, since the image
  // finds the camera through the shared info.
  info.pCameraActor = &camera;
  camera.SetOrigin(CVector(10, 0, 0));
  camera.SetRotation(CMatrix3x3::RotationZ(90));
  TestActor image(&info, 33);
  image.SetOrigin(CVector(10, 5, -7));
  // Rc (o - Oc) = Rz90 (0, 5, -7) = (-5, 0, -7).
  const CVector r = image.GetCameraRelativeOrigin();
  EXPECT_DOUBLE_EQ(r.x, -5);
  EXPECT_DOUBLE_EQ(r.y, 0);
  EXPECT_DOUBLE_EQ(r.z, -7);
  image.SetCameraSpace(true);
  // In camera space the origin is already relative to the camera, so its pose is not applied.
  EXPECT_EQ(image.GetCameraRelativeOrigin(), CVector(10, 5, -7));
}

TEST(ActorPlacement, MoveAddsToTheOrigin) {
  SceneInfo info;
  TestActor actor(&info, 32);
  actor.SetOrigin(CVector(1, 1, 1));
  actor.Move(CVector(0.5, -2, 3));
  EXPECT_EQ(actor.GetOrigin(), CVector(1.5, -1, 4));
}

TEST(PropertyTable, MemoryFailureOfAReplyValueFailsGetButWritesTheRest) {
  CPropertyTable table;
  // A getter that returns false stands for a failed allocation. It comes first in the table so
  // that the next entry shows the loop going on after the failure.
  table.Add("broken", [](CParametersMap&) { return false; }, nullptr);
  table.Add("fine", [](CParametersMap& out) { out.SetInt("fine", 1); return true; }, nullptr);
  // Without a getter the entry is skipped under get_all and is not counted as a failure.
  table.Add("never", nullptr, nullptr);
  CParametersMap in, out;
  in.SetInt("get_all", 1);
  EXPECT_FALSE(table.Get(in, out));
  EXPECT_EQ(Error(out), "Not enough memory");
  int v = 0;
  EXPECT_TRUE(out.GetInt("fine", &v));
  EXPECT_FALSE(out.GetInt("never", &v));
}

TEST(PropertyTable, SetAppliesInListOrderAndOnlyPresentValues) {
  std::vector<std::string> applied;
  double real = 0;
  CPropertyTable table;
  // List order is b, a, c, while the input is filled with a before b and lacks c. So b, a in the
  // record proves that the table sets the order and that an absent value calls no setter.
  table.Double("b", nullptr, [&](double v) { applied.push_back("b"); real = v; return v > 0; }, "bad b");
  table.Double("a", nullptr, [&](double) { applied.push_back("a"); return true; }, "bad a");
  table.Double("c", nullptr, [&](double) { applied.push_back("c"); return true; }, "");
  CParametersMap in, out;
  in.SetFloat("a", 1);
  in.SetFloat("b", -2);
  table.Set(in, out);
  EXPECT_EQ(applied, (std::vector<std::string>{"b", "a"}));
  // The setter for b returns false for -2, which adds its message, yet a is still applied
  // afterwards.
  EXPECT_EQ(Error(out), "bad b");
  EXPECT_EQ(real, -2);
}

}  // namespace
