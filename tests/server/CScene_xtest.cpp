/*
 * Drives a whole scene inside a real GL window and checks it from outside. A test puts values into
 * a parameter map and sends a command by name through the scene's dispatch. It then compares the
 * reply with the actors' state, with what GL itself reports, or with a drawn pixel or a picking
 * pass. The fixture gives each test a new scene, so ids start again at 32, but the light count and
 * the lights' quadric are static and shared by all scenes. Expectations on them hold only if each
 * earlier scene released its lights. GL calls need the window's context, so the window is made
 * before the scene and goes after it.
 */
#include "ActorTestSupport.h"
#include "CCamera.h"
#include "CCursor.h"
#include "CLight.h"
#include "CMesh.h"
#include "CPolyDataBuffer.h"
#include "CScene.h"
#include "CTransformArrow.h"
#include "GLTestWindow.h"
#include "TempDir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace actortest;

namespace {

// Registration happens while globals are initialised, before the tests run. The variable exists
// just to make that call; googletest owns the environment and deletes it.
const auto* const g_wx = ::testing::AddGlobalTestEnvironment(new gltest::WxEnvironment);

// Every ordered comparison with NaN is false, so a check written as "height <= 0" lets it through.
// The tables below use it to prove that it is caught on its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class SceneTest : public ::testing::Test {
 protected:
  // Viewport and frustum both take this size, so world x and y from -32 to 32 fill the view and
  // the world origin falls on pixel (32, 32).
  static constexpr int kSize = 64;

  void SetUp() override {
    window = std::make_unique<gltest::GLWindow>(kSize, kSize);
    // An ASSERT rather than an EXPECT: without a current context the GL calls below have nothing
    // to act on, so set-up stops here.
    ASSERT_TRUE(window->IsCurrent());
    scene = std::make_unique<CScene>(nullptr);
    // What the view does right after making its scene: one world unit per pixel.
    camera()->SetViewport(0, 0, kSize, kSize);
    // The negative near plane keeps geometry on both sides of the camera in view. Tests put meshes
    // at z = 10 and z = -50 without moving the camera.
    camera()->SetFrustum(kSize, kSize, -2000, 2000);
    camera()->UpdateProjection();
    // CentrePixel and Pick call glLoadIdentity without choosing a matrix, so they count on the
    // modelview matrix being the current one.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override {
    // The scene goes first, while its context is still current, because lights switch off GL state
    // as they are removed. A test that has already reset the scene is fine: a second reset does
    // nothing.
    scene.reset();
    window.reset();
  }

  CCamera* camera() { return scene->GetCamera(); }

  // One command through the scene's dispatch; *status is the reply status.
  bool Run(const char* name, CParametersMap& in, CParametersMap& out, bool* found = nullptr) {
    bool handled = false;
    // Two results are joined: the return value says whether the command reached a handler, and
    // handled says how that handler ended. A plain false can mean either, so a test that must tell
    // an unknown actor or command from a failed one passes found.
    const bool f = scene->ProcessCommand(name, &handled, in, out);
    if (found) *found = f;
    return f && handled;
  }
  bool Run(const char* name, CParametersMap& in) {
    CParametersMap out;
    return Run(name, in, out);
  }
  int AddActor(const char* className, std::string* error = nullptr) {
    CParametersMap in, out;
    in.SetString("class", className);
    // On failure the caller gets -1 and, if asked for, the reply's error text. On success *error
    // is left as it was, unlike in RemoveActor, which writes it in both cases.
    if (!Run("add_actor", in, out)) {
      if (error) *error = Error(out);
      return -1;
    }
    int id = -1;
    EXPECT_TRUE(out.GetInt("actor", &id));
    return id;
  }
  bool RemoveActor(int id, std::string* error = nullptr) {
    CParametersMap in, out;
    in.SetInt("actor", id);
    const bool ok = Run("remove_actor", in, out);
    if (error) *error = Error(out);
    return ok;
  }
  int NumActors() {
    CParametersMap in, out;
    EXPECT_TRUE(Run("get_num_actors", in, out));
    // The start value of -1 matches no real count, so a reply without "n" fails the caller's
    // comparison instead of passing as zero.
    int n = -1;
    out.GetInt("n", &n);
    return n;
  }
  // A mesh actor holding one triangle (flat at z = 0) of the given colour.
  CMesh* AddTriangle(CColor color, double size = 20) {
    const int id = AddActor("mesh");
    auto* mesh = static_cast<CMesh*>(scene->GetActor(id));
    std::string error;
    // With the default size the corners are (-20, -20), (20, -20) and (0, 20). The world origin
    // lies well inside, so the triangle covers the pixel that CentrePixel reads.
    EXPECT_TRUE(mesh->ReplaceMesh({Vertex(-size, -size, 0, color), Vertex(size, -size, 0, color),
                                   Vertex(0, size, 0, color)},
                                  {Triangle(0, 1, 2)}, &error));
    return mesh;
  }
  void SetTransparency(int enable) {
    CParametersMap in;
    in.SetInt("enable", enable);
    EXPECT_TRUE(Run("transparency", in));
  }
  // The pixel at the centre of one frame, drawn without the cursor (whose
  // axes start at the centre).
  std::vector<unsigned char> CentrePixel() {
    // The cursor stays off afterwards; this helper does not switch it back on.
    CParametersMap in;
    in.SetInt("enable", 0);
    EXPECT_TRUE(Run("enable_3d_cursor", in));
    glClearColor(0, 0, 0, 0);
    // Depth is cleared along with colour, so a second frame in the same test is not hidden behind
    // the surfaces of the first.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    scene->Render();
    glFinish();
    std::vector<unsigned char> rgba(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The frame is never swapped to the front, so the pixel has to come from the back buffer.
    glReadBuffer(GL_BACK);
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
  // The names of every hit of one picking pass over the whole view.
  std::vector<std::vector<GLuint>> Pick() {
    std::vector<GLuint> buffer(512);
    // GL requires the buffer to be set before selection mode is entered. A hit with one name takes
    // 4 entries, so 512 entries hold 128 such hits.
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glLoadIdentity();
    scene->Render(true);
    // Leaving selection mode returns the number of hits, or -1 if the buffer overflowed. In that
    // case the loop does not run and the result is empty.
    const GLint hits = glRenderMode(GL_RENDER);
    std::vector<std::vector<GLuint>> out;
    std::size_t at = 0;
    for (GLint h = 0; h < hits; ++h) {
      // A hit record is the name count, the minimum and maximum depth, then the names. With one
      // name per hit the records start at 0, 4, 8 and so on, which is why the position moves by 3
      // + n.
      const GLuint n = buffer[at];
      out.emplace_back(buffer.begin() + static_cast<long>(at) + 3, buffer.begin() + static_cast<long>(at + 3 + n));
      at += 3 + n;
    }
    return out;
  }

  std::unique_ptr<gltest::GLWindow> window;
  std::unique_ptr<CScene> scene;
};

// ---- actors and ids

TEST_F(SceneTest, FixedActors) {
  EXPECT_EQ(scene->GetActor(0), scene->GetCamera());
  EXPECT_STREQ(scene->GetActor(0)->GetClassName(), "camera");
  EXPECT_STREQ(scene->GetActor(1)->GetClassName(), "cursor");
  const CVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(scene->GetActor(2 + i), nullptr);
    EXPECT_STREQ(scene->GetActor(2 + i)->GetClassName(), "arrow");
    EXPECT_EQ(scene->GetArrow(i)->GetDirection(), axes[i]);
  }
  // Ids 5 to 31 lie between the fixed actors and the first added one; both ends of that gap are
  // probed, as is 32, which is free until a client adds something.
  for (int id : {5, 31, 32}) EXPECT_EQ(scene->GetActor(id), nullptr);
  // The five fixed actors are not counted.
  EXPECT_EQ(NumActors(), 0);
}

TEST_F(SceneTest, AddActorTable) {
  struct Case {
    const char* className;  // null: no "class"
    bool created;
    const char* error;
  };
  // Class names match in any letter case but only as a whole, so "meshes" fails. "camera" names an
  // existing class that clients may not create, and it gets the same answer as an unknown one.
  const Case cases[] = {
      {"light", true, ""},      {"LIGHT", true, ""},      {"mesh", true, ""},
      {"Mesh", true, ""},       {"camera", false, "Failed to create actor (probably invalid class)"},
      {"meshes", false, "Failed to create actor (probably invalid class)"},
      {"", false, "Failed to create actor (probably invalid class)"},
      {nullptr, false, "No 'class' specified"},
  };
  int expectedId = 32;
  for (const Case& c : cases) {
    CParametersMap in, out;
    // An error already in the reply shows both behaviours: success leaves it alone, failure
    // overwrites it.
    out.SetString("error", "earlier");
    if (c.className) in.SetString("class", c.className);
    EXPECT_EQ(Run("add_actor", in, out), c.created) << (c.className ? c.className : "none");
    if (c.created) {
      int id = -1;
      EXPECT_TRUE(out.GetInt("actor", &id));
      EXPECT_EQ(id, expectedId++);
      EXPECT_EQ(Error(out), "earlier");
    } else {
      EXPECT_EQ(Error(out), c.error);  // replaces the earlier error
    }
  }
  // Four of the eight rows create an actor, so the next id is 32 + 4.
  EXPECT_EQ(scene->GetNextActorID(), 36);  // failures consume no id
  EXPECT_EQ(NumActors(), 4);
}

TEST_F(SceneTest, IdsAreNeverReused) {
  EXPECT_EQ(AddActor("light"), 32);
  EXPECT_EQ(AddActor("mesh"), 33);
  EXPECT_EQ(NumActors(), 2);
  EXPECT_TRUE(RemoveActor(33));
  EXPECT_EQ(scene->GetActor(33), nullptr);
  // 33 was the highest id and is free again, yet the counter moves on. A client holding an old id
  // therefore cannot reach a newer actor by mistake.
  EXPECT_EQ(AddActor("mesh"), 34);
  EXPECT_TRUE(RemoveActor(32));
  EXPECT_TRUE(RemoveActor(34));
  EXPECT_EQ(NumActors(), 0);
  // Emptying the scene does not restart the counter either.
  EXPECT_EQ(AddActor("mesh"), 35);
}

TEST_F(SceneTest, RemoveActorTable) {
  ASSERT_EQ(AddActor("mesh"), 32);
  struct Case {
    int id;  // -1000: no "actor"
    const char* error;
  };
  // Fixed actors (0 to 4) are refused with the same text as ids that do not exist; only a missing
  // "actor" has its own message.
  const Case cases[] = {
      {-1000, "Actor id ('actor') required"}, {0, "Invalid actor"}, {1, "Invalid actor"}, {2, "Invalid actor"},
      {4, "Invalid actor"}, {5, "Invalid actor"}, {999, "Invalid actor"}, {-1, "Invalid actor"},
  };
  for (const Case& c : cases) {
    CParametersMap in, out;
    if (c.id != -1000) in.SetInt("actor", c.id);
    EXPECT_FALSE(Run("remove_actor", in, out)) << c.id;
    EXPECT_EQ(Error(out), c.error) << c.id;
  }
  // The fixed actors are all still there, and so is the mesh.
  for (int id = 0; id <= 4; ++id) EXPECT_NE(scene->GetActor(id), nullptr) << id;
  EXPECT_EQ(scene->GetCamera(), scene->GetActor(0));
  EXPECT_EQ(NumActors(), 1);
}

TEST_F(SceneTest, NoMoreThanEightLightsPerScene) {
  for (int i = 0; i < 8; ++i) {
    const int id = AddActor("light");
    ASSERT_EQ(id, 32 + i);
    // Light numbers are handed out in order of creation, so the light with id 32 + i holds
    // GL_LIGHT0 + i.
    EXPECT_EQ(static_cast<CLight*>(scene->GetActor(id))->GetGLLight(), GL_LIGHT0 + i);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i));
  }
  std::string error;
  // The ninth light fails with the text used for an unknown class, so a client cannot tell the two
  // apart by the message.
  EXPECT_EQ(AddActor("light", &error), -1);
  EXPECT_EQ(error, "Failed to create actor (probably invalid class)");
  // Removing lights frees no GL light number.
  EXPECT_TRUE(RemoveActor(32));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
  // Id 39 is the light made last, holding the highest number. Removing it makes no room, so
  // numbers are not taken back even from the end.
  EXPECT_TRUE(RemoveActor(39));
  EXPECT_EQ(AddActor("light", &error), -1);
  // Lights took ids 32 to 39 and the two refused ones took none, so the mesh gets 40.
  EXPECT_EQ(AddActor("mesh"), 40);
  // Eight were made and two removed. This count follows living lights and is separate from the
  // numbers used up, which stay at eight.
  EXPECT_EQ(CLight::GetLiveLightCount(), 6);
}

TEST_F(SceneTest, LightsShareOneQuadricWhileAnyIsAlive) {
  // Holds only if no light of an earlier test's scene is still alive, because the quadric is
  // shared across scenes.
  EXPECT_EQ(CLight::GetSharedQuadric(), nullptr);
  const int a = AddActor("light");
  GLUquadric* q = CLight::GetSharedQuadric();
  ASSERT_NE(q, nullptr);
  const int b = AddActor("light");
  EXPECT_EQ(CLight::GetSharedQuadric(), q);
  EXPECT_TRUE(RemoveActor(a));
  // The light that caused the quadric to be made is gone, but the other still draws with it. The
  // last light to go releases it, not the first.
  EXPECT_EQ(CLight::GetSharedQuadric(), q);
  EXPECT_TRUE(RemoveActor(b));
  EXPECT_EQ(CLight::GetSharedQuadric(), nullptr);
  EXPECT_EQ(CLight::GetLiveLightCount(), 0);
}

TEST_F(SceneTest, TeardownWithTransparentMeshesAndLights) {
  AddTriangle({255, 0, 0, 128});
  AddTriangle({0, 255, 0, 128});
  AddActor("light");
  SetTransparency(1);
  // Makes sure both meshes are registered, so that the teardown below really meets meshes the
  // buffer still refers to.
  ASSERT_EQ(scene->GetBuffer()->GetObjectCount(), 2);
  scene.reset();  // under the sanitizers: no actor or buffer is read after it is freed
  EXPECT_EQ(CLight::GetLiveLightCount(), 0);
  EXPECT_EQ(CLight::GetSharedQuadric(), nullptr);
}

// ---- scene commands

TEST_F(SceneTest, TransparencyRegistersMeshesWithGeometryOnce) {
  CMesh* a = AddTriangle({255, 0, 0, 255});
  CMesh* b = AddTriangle({0, 255, 0, 255});
  AddActor("mesh");  // empty: stays out of the buffer
  AddActor("light");
  CPolyDataBuffer* buffer = scene->GetBuffer();
  SetTransparency(1);
  EXPECT_TRUE(scene->IsTransparent());
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(buffer->GetObjectCount(), 2);
  // Enabling twice must not register a mesh twice, or its triangles would be drawn and blended
  // twice.
  SetTransparency(1);
  EXPECT_EQ(buffer->GetObjectCount(), 2);
  EXPECT_EQ(buffer->GetTriangleCount(), 2);
  EXPECT_TRUE(buffer->IsRegistered(a) && buffer->IsRegistered(b));
  // A mesh that gets or loses its geometry enters or leaves the buffer itself.
  std::string error;
  EXPECT_TRUE(a->ReplaceMesh({Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0), Vertex(1, 1, 0)},
                             {Triangle(0, 1, 2), Triangle(1, 3, 2)}, &error));
  // Two triangles of the replaced mesh a plus one of b. The buffer follows the new geometry with
  // no further "transparency" command.
  EXPECT_EQ(buffer->GetTriangleCount(), 3);
  // This empties the mesh but leaves the actor in the scene, so leaving the buffer depends on
  // geometry and not on the actor's lifetime.
  b->Destroy();
  EXPECT_FALSE(buffer->IsRegistered(b));
  EXPECT_TRUE(RemoveActor(a->GetID()));
  EXPECT_EQ(buffer->GetObjectCount(), 0);

  CMesh* c = AddTriangle({0, 0, 255, 255});
  EXPECT_TRUE(buffer->IsRegistered(c));
  SetTransparency(0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(buffer->GetObjectCount(), 0);
  CParametersMap none;
  EXPECT_TRUE(Run("transparency", none));  // without "enable": on
  EXPECT_TRUE(scene->IsTransparent());
  EXPECT_TRUE(buffer->IsRegistered(c));
}

TEST_F(SceneTest, BackgroundTable) {
  struct Case {
    std::vector<double> color;
    bool ok;
    std::vector<float> clear;
  };
  // Three values get an alpha of 1. Components are limited to 0..1 and NaN becomes 0, so {2, -1,
  // NaN} gives {1, 0, 0, 1}. Any other number of values is refused.
  const Case cases[] = {
      {{0.25, 0.5, 0.75}, true, {0.25f, 0.5f, 0.75f, 1}},
      {{0.1, 0.2, 0.3, 0.4}, true, {0.1f, 0.2f, 0.3f, 0.4f}},
      {{2, -1, kNaN}, true, {1, 0, 0, 1}},
      {{0.5, 0.5}, false, {}},
      {{1, 1, 1, 1, 1}, false, {}},
  };
  for (const Case& c : cases) {
    // A colour that no row uses, so a refused row can show that the old clear colour was kept.
    glClearColor(0.9f, 0.9f, 0.9f, 0.9f);
    CParametersMap in, out;
    in.SetArray("color", Array1(c.color));
    EXPECT_EQ(Run("background", in, out), c.ok);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    if (c.ok) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(clear[i], c.clear[i], 1e-6);
    } else {
      EXPECT_EQ(Error(out), "color field must be 1x3 (RGB) or 1x4 (RGBA)");
      EXPECT_NEAR(clear[0], 0.9f, 1e-6);
    }
  }
  CParametersMap in, out;
  EXPECT_FALSE(Run("background", in, out));
  EXPECT_EQ(Error(out), "color field must be 1x3 (RGB) or 1x4 (RGBA)");
}

TEST_F(SceneTest, EnableFlags) {
  struct Case {
    const char* command;
    const char* enable;  // null: absent
    bool expected;
  };
  // Each flag is switched off before it is switched on, so the second row proves a change and not
  // just the starting state. Any non-zero number counts as on, and so does leaving "enable" out.
  const Case cases[] = {
      {"enable_origin_arrows", "0", false}, {"enable_origin_arrows", nullptr, true},
      {"enable_3d_cursor", "0", false},     {"enable_3d_cursor", "7", true},
  };
  for (const Case& c : cases) {
    CParametersMap in;
    if (c.enable) in.SetString("enable", c.enable);
    EXPECT_TRUE(Run(c.command, in));
    const bool now = std::string(c.command) == "enable_3d_cursor" ? scene->Is3DCursorShown()
                                                                   : scene->AreOriginArrowsShown();
    EXPECT_EQ(now, c.expected) << c.command;
  }
}

TEST_F(SceneTest, CommandsReachActorsById) {
  const int id = AddActor("mesh");
  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetArray("origin", Array2(3, 1, {1, 2, 3}));
  EXPECT_TRUE(Run("set", in, out));
  EXPECT_EQ(scene->GetActor(id)->GetOrigin(), CVector(1, 2, 3));

  // A scene command ignores "actor".
  CParametersMap in2, out2;
  in2.SetInt("actor", id);
  EXPECT_TRUE(Run("get_num_actors", in2, out2));

  CParametersMap in3, out3;
  in3.SetInt("actor", 999);
  // Starts as true so that the false checked below must come from the call.
  bool found = true;
  EXPECT_FALSE(Run("get", in3, out3, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(Error(out3), "Invalid actor id");

  // The cursor's table replaces "set" and "get".
  CParametersMap in4, out4;
  in4.SetInt("actor", 1);
  EXPECT_FALSE(Run("get", in4, out4, &found));
  EXPECT_FALSE(found);
  // The camera and the arrows answer "get" with the common properties.
  CParametersMap in5, out5;
  in5.SetInt("actor", 3);
  in5.SetInt("get_all", 1);
  EXPECT_TRUE(Run("get", in5, out5));
  EXPECT_NE(out5.GetArray("origin"), nullptr);
  EXPECT_NE(out5.GetArray("rotation"), nullptr);
  int cs = -1;
  EXPECT_TRUE(out5.GetInt("camera_space", &cs));
}

// ---- cursor

TEST_F(SceneTest, CursorSelectionCommands) {
  CParametersMap in, out;
  in.SetInt("actor", 1);
  EXPECT_TRUE(Run("get_selection", in, out));
  // Both start at 0, so reading -1 shows that the reply carried "no selection" rather than leaving
  // the values out.
  int actor = 0, vertex = 0;
  EXPECT_TRUE(out.GetInt("actor", &actor));
  EXPECT_TRUE(out.GetInt("vertex", &vertex));
  EXPECT_EQ(actor, -1);
  EXPECT_EQ(vertex, -1);
  EXPECT_EQ(Values(out.GetArray("position")), (std::vector<double>{0, 0, 0}));

  struct Case {
    std::unique_ptr<CDoubleArray> position;
    bool ok;
    const char* error;
  };
  // Three rows are required, while extra columns are ignored. Values are stored column by column,
  // so the 3x2 array {7, 8, 9, 1, 1, 1} selects (7, 8, 9).
  Case cases[] = {
      {nullptr, false, "No poition given- set position field to a 3x1."},
      {Array2(1, 3, {4, 5, 6}), false, "Invalid position array- must be 3x1"},
      {Array1({4, 5}), false, "Invalid position array- must be 3x1"},
      {Array2(3, 1, {4, 5, 6}), true, ""},
      {Array2(3, 2, {7, 8, 9, 1, 1, 1}), true, ""},
  };
  CVector expected(0, 0, 0);
  for (Case& c : cases) {
    CParametersMap i2, o2;
    i2.SetInt("actor", 1);
    if (c.position) {
      // The values must be read before the move below hands the array over. Refused rows leave
      // expected alone, so they check that the cursor stays where the last good row put it.
      if (c.ok) expected = CVector(c.position->fValues[0], c.position->fValues[1], c.position->fValues[2]);
      i2.SetArray("position", std::move(c.position));
    }
    EXPECT_EQ(Run("set_selection", i2, o2), c.ok);
    EXPECT_EQ(Error(o2), c.error);
    EXPECT_EQ(scene->GetCursor()->GetOrigin(), expected);
  }
}

TEST_F(SceneTest, CursorSelectsTheVertexOfARotatedMesh) {
  const int id = AddActor("mesh");
  auto* mesh = static_cast<CMesh*>(scene->GetActor(id));
  std::string error;
  ASSERT_TRUE(mesh->ReplaceMesh({Vertex(1, 0, 0), Vertex(0, 1, 0), Vertex(-1, 0, 0), Vertex(0, -1, 0)},
                                {Triangle(0, 1, 2), Triangle(0, 2, 3)}, &error));
  mesh->SetRotation(CMatrix3x3::RotationZ(90));
  mesh->SetOrigin(CVector(10, 0, 0));
  CCursor* cursor = scene->GetCursor();
  struct Case {
    CVector world;
    int vertex;
  };
  // World = Rz90 p + (10, 0, 0): vertex 0 (1, 0, 0) lies at (10, 1, 0), vertex 1 at (9, 0, 0).
  const Case cases[] = {{{10, 1.1, 0}, 0}, {{8.8, 0, 0}, 1}, {{10, -0.9, 0.2}, 2}, {{11, 0, 0}, 3}};
  for (const Case& c : cases) {
    // The origin is set first because selection looks for the vertex nearest to the cursor's
    // position. Matching against untransformed vertices would fail: (8.8, 0, 0) would give vertex
    // 0 instead of 1.
    cursor->SetOrigin(c.world);
    cursor->OnSelectActor(mesh);
    EXPECT_EQ(cursor->GetSelectedActor(), id);
    EXPECT_EQ(cursor->GetSelectedVertex(), c.vertex) << c.world.x << " " << c.world.y;
  }
  // An arrow can be selected but offers no vertices, so the actor is set and the vertex is -1.
  cursor->OnSelectActor(scene->GetArrow(0));
  EXPECT_EQ(cursor->GetSelectedActor(), 2);
  EXPECT_EQ(cursor->GetSelectedVertex(), -1);
  cursor->OnSelectActor(nullptr);
  EXPECT_EQ(cursor->GetSelectedActor(), -1);
  EXPECT_EQ(cursor->GetSelectedVertex(), -1);
}

// ---- camera

TEST_F(SceneTest, CameraFrustumProperty) {
  camera()->SetViewport(0, 0, 400, 200);
  struct Case {
    std::vector<double> frustum;
    const char* error;
    double width, height, dNear, dFar;
  };
  // The first value is ignored: the width comes from height times viewport aspect, so 300 gives
  // 300 * 400 / 200 = 600, not 7. A refused row keeps all four earlier values, as the repeated
  // 600, 300, -10, 10 shows.
  const Case cases[] = {
      {{7, 300, -10, 10}, "", 600, 300, -10, 10},
      {{7, 300, -10}, "'frustum' must contain 4 values", 600, 300, -10, 10},
      {{0, 0, -10, 10}, "'frustum' needs a positive height and distinct finite near and far - ignored", 600, 300, -10, 10},
      {{0, -5, -10, 10}, "'frustum' needs a positive height and distinct finite near and far - ignored", 600, 300, -10, 10},
      {{0, kNaN, -10, 10}, "'frustum' needs a positive height and distinct finite near and far - ignored", 600, 300, -10, 10},
      {{0, 100, -kInf, 10}, "'frustum' needs a positive height and distinct finite near and far - ignored", 600, 300, -10, 10},
      {{0, 100, 5, 5}, "'frustum' needs a positive height and distinct finite near and far - ignored", 600, 300, -10, 10},
      {{0, 50, -1, 1}, "", 100, 50, -1, 1},
  };
  for (const Case& c : cases) {
    CParametersMap in, out;
    in.SetInt("actor", 0);
    in.SetArray("frustum", Array1(c.frustum));
    // The command succeeds even when the property is refused; the error text is the client's one
    // sign of it.
    EXPECT_TRUE(Run("set", in, out));
    EXPECT_EQ(Error(out), c.error);
    EXPECT_EQ(camera()->GetFrustumWidth(), c.width);
    EXPECT_EQ(camera()->GetFrustumHeight(), c.height);
    EXPECT_EQ(camera()->GetNear(), c.dNear);
    EXPECT_EQ(camera()->GetFar(), c.dFar);
  }
  // The projection was loaded: orthographic with the stored width and height.
  double p[16];
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  // In column order the diagonal sits at 0, 5 and 10: 2 / width, 2 / height and -2 / (far - near).
  // With near -1 and far 1 the last is -1.
  EXPECT_NEAR(p[0], 2.0 / 100, 1e-6);  // GL keeps floats
  EXPECT_NEAR(p[5], 2.0 / 50, 1e-6);
  EXPECT_NEAR(p[10], -2.0 / 2, 1e-6);

  CParametersMap in, out;
  in.SetInt("actor", 0);
  in.SetInt("get_frustum", 1);
  EXPECT_TRUE(Run("get", in, out));
  EXPECT_EQ(Values(out.GetArray("frustum")), (std::vector<double>{100, 50, -1, 1}));
  // Asking for one property brings back no other arrays.
  EXPECT_EQ(out.ArrayParams().size(), 1u);
}

TEST_F(SceneTest, CameraFrustumHeightProperty) {
  camera()->SetViewport(0, 0, 400, 200);
  struct Case {
    const char* height;
    bool accepted;
  };
  // Heights are passed as text so that "nan" and "inf" travel through the same number parsing as a
  // client's input.
  const Case cases[] = {{"150", true}, {"0", false}, {"-3", false}, {"nan", false}, {"inf", false}, {"20", true}};
  double expected = camera()->GetFrustumHeight();
  for (const Case& c : cases) {
    CParametersMap in, out;
    in.SetInt("actor", 0);
    in.SetString("frustum_height", c.height);
    EXPECT_TRUE(Run("set", in, out));
    if (c.accepted) expected = std::stod(c.height);
    EXPECT_EQ(camera()->GetFrustumHeight(), expected) << c.height;
    EXPECT_EQ(camera()->GetFrustumWidth(), 2 * expected) << c.height;
    EXPECT_EQ(Error(out), c.accepted ? "" : "'frustum_height' must be a positive number - ignored");
  }
  CParametersMap in, out;
  in.SetInt("actor", 0);
  in.SetInt("get_all", 1);
  EXPECT_TRUE(Run("get", in, out));
  double h = 0;
  // The property can be set but not read back; a client finds the height as the second value of
  // "frustum".
  EXPECT_FALSE(out.GetFloat("frustum_height", &h));  // never written
  EXPECT_NE(out.GetArray("frustum"), nullptr);
}

TEST_F(SceneTest, ZoomKeepsTheWidthWithinBounds) {
  struct Case {
    double factor;
    double width, height;
  };
  // Viewport 400 x 200, frustum 400 x 200 before each zoom.
  const Case cases[] = {
      {2, 200, 100},      {0.5, 800, 400},    {400, 2, 1},      {200, 2, 1},       {0.1, 2500, 1250},
      {0, 400, 200},      {-2, 400, 200},     {kNaN, 400, 200}, {kInf, 400, 200},
  };
  for (const Case& c : cases) {
    camera()->SetViewport(0, 0, 400, 200);
    camera()->SetFrustum(400, 200, -10, 10);
    camera()->Zoom(c.factor);
    EXPECT_EQ(camera()->GetFrustumWidth(), c.width) << c.factor;
    EXPECT_EQ(camera()->GetFrustumHeight(), c.height) << c.factor;
  }
}

TEST_F(SceneTest, ViewportOfZeroSizeBecomesOnePixel) {
  camera()->SetFrustum(10, 10, -1, 1);
  // One pixel is the least size because the aspect divides by the height; a zero there would spoil
  // the frustum width.
  camera()->SetViewport(0, 0, 0, -4);
  EXPECT_EQ(camera()->GetViewportWidth(), 1);
  EXPECT_EQ(camera()->GetViewportHeight(), 1);
  EXPECT_EQ(camera()->GetFrustumWidth(), 10);
  camera()->SetViewport(0, 0, 300, 100);
  // The height of 10 is kept and the width recomputed: 10 * 300 / 100.
  EXPECT_EQ(camera()->GetFrustumWidth(), 30);
  // Moves are fractions of the frustum, with x reversed: -0.5 * 30 = -15 and 0.25 * 10 = 2.5.
  camera()->Move(0.5, 0.25);
  EXPECT_EQ(camera()->GetOrigin(), CVector(-15, 2.5, 0));
}

// ---- lights

TEST_F(SceneTest, LightCutoffIsLimitedAndNaNRejected) {
  const int id = AddActor("light");
  auto* light = static_cast<CLight*>(scene->GetActor(id));
  struct Case {
    const char* cutoff;
    float expected;
    const char* error;
  };
  // GL accepts a spot cutoff of 0 to 90, or exactly 180. Values above 90 therefore become 180 and
  // negative ones 0. The "nan" row follows "30" to show that the earlier value is kept.
  const Case cases[] = {
      {"120", 180, ""}, {"-5", 0, ""},   {"45", 45, ""},  {"90", 90, ""},  {"180", 180, ""},
      {"1000", 180, ""}, {"30", 30, ""}, {"nan", 30, "'cutoff' must be a number - ignored"},
  };
  for (const Case& c : cases) {
    CParametersMap in, out;
    in.SetInt("actor", id);
    in.SetString("cutoff", c.cutoff);
    EXPECT_TRUE(Run("set", in, out));
    EXPECT_EQ(light->GetCutoff(), c.expected) << c.cutoff;
    EXPECT_EQ(Error(out), c.error);
    float gl = -1;
    // Asks GL as well as the actor, so a value that was stored but not passed on would be noticed.
    glGetLightfv(static_cast<GLenum>(light->GetGLLight()), GL_SPOT_CUTOFF, &gl);
    EXPECT_EQ(gl, c.expected) << c.cutoff;
  }
}

TEST_F(SceneTest, LightColours) {
  const int id = AddActor("light");
  auto* light = static_cast<CLight*>(scene->GetActor(id));
  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetArray("diffuse", Array1({0.5, 0.25, 0.125}));
  in.SetArray("ambient", Array1({0.1, 0.2, 0.3, 0.4}));
  EXPECT_TRUE(Run("set", in, out));
  // Properties are judged one by one: the four-value ambient is refused while the diffuse colour
  // in the same command takes effect. Unlike "background", light colours take exactly three
  // values, and GL gets an alpha of 1.
  EXPECT_EQ(Error(out), "Invalid size of 'ambient'");
  float diffuse[4];
  glGetLightfv(static_cast<GLenum>(light->GetGLLight()), GL_DIFFUSE, diffuse);
  EXPECT_EQ(diffuse[0], 0.5f);
  EXPECT_EQ(diffuse[2], 0.125f);
  EXPECT_EQ(diffuse[3], 1.0f);
  CParametersMap in2, out2;
  in2.SetInt("actor", id);
  in2.SetArray("diffuse", Array1({1, 1, 1, 1}));
  EXPECT_TRUE(Run("set", in2, out2));
  EXPECT_EQ(Error(out2), "Invalid size of 'diffuse'");
  EXPECT_EQ(light->GetDiffuse()[0], 0.5f);

  CParametersMap in3, out3;
  in3.SetInt("actor", id);
  in3.SetInt("get_all", 1);
  EXPECT_TRUE(Run("get", in3, out3));
  EXPECT_EQ(Values(out3.GetArray("diffuse")), (std::vector<double>{0.5, 0.25, 0.125}));
  EXPECT_EQ(Values(out3.GetArray("ambient")), (std::vector<double>{0, 0, 0}));
  double cutoff = 0;
  EXPECT_FALSE(out3.GetFloat("cutoff", &cutoff));
}

// ---- mesh through the scene

TEST_F(SceneTest, MeshTableListsEveryCommandInOrder) {
  const int id = AddActor("mesh");
  const std::vector<std::string> expected = {
      "set",   "get",         "cube",      "tube",       "grid",      "open_gray",
      "open_class", "open_ksm", "save_ksm",  "paint",      "reset_color", "apply_roi",
      "curvatures", "decimate", "smooth",    "modify_mesh", "set_mesh",  "build_mesh"};
  std::vector<std::string> names;
  // The table ends with an entry whose name is null. The expected list fixes the order too, so a
  // new command must be added there at the same position.
  for (const auto* e = scene->GetActor(id)->GetHandlersTable(); e->name; ++e) {
    names.push_back(e->name);
    EXPECT_NE(e->handler, nullptr) << e->name;
  }
  EXPECT_EQ(names, expected);
}

TEST_F(SceneTest, MeshCommandsThroughTheScene) {
  const int id = AddActor("mesh");
  CParametersMap in, out;
  in.SetInt("actor", id);
  in.SetInt("get_all", 1);
  EXPECT_TRUE(Run("get", in, out));
  // An empty mesh answers "get" with success and an error text together, and still returns the
  // common properties.
  EXPECT_EQ(Error(out), "Mesh is empty");
  EXPECT_NE(out.GetArray("origin"), nullptr);

  auto* mesh = static_cast<CMesh*>(scene->GetActor(id));
  std::string error;
  ASSERT_TRUE(mesh->ReplaceMesh({Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 1, 0)}, {Triangle(0, 1, 2)}, &error));
  CParametersMap in2, out2;
  in2.SetInt("actor", id);
  in2.SetArray("color", Array1({1, 2, 3}));
  EXPECT_TRUE(Run("reset_color", in2, out2));
  EXPECT_EQ(mesh->GetVertices()[2].color, (CColor{1, 2, 3, 255}));

  kelvane::test::TempDir dir;
  CParametersMap in3, out3;
  in3.SetInt("actor", id);
  in3.SetString("filename", dir.file("m.ksm"));
  EXPECT_TRUE(Run("save_ksm", in3, out3)) << Error(out3);
  EXPECT_EQ(kelvane::test::readFileBytes(dir.file("m.ksm")).size(), 83u + 168u);

  CParametersMap in4, out4;
  in4.SetInt("actor", id);
  in4.SetString("filename", dir.file("m.ksm"));
  EXPECT_FALSE(Run("open_ksm", in4, out4));
  EXPECT_EQ(Error(out4), "Not implemented yet");
}

TEST_F(SceneTest, ReplaceMeshRefusesIndicesBeyondTheVertices) {
  CMesh* mesh = AddTriangle({1, 2, 3, 255});
  std::string error;
  EXPECT_FALSE(mesh->ReplaceMesh({Vertex(0, 0, 0), Vertex(1, 0, 0)}, {Triangle(0, 1, 2)}, &error));
  EXPECT_EQ(error, "Triangle index out of range");
  // Indices are checked before anything is replaced. Two vertices allow 0 and 1, so index 2 fails
  // and the three old vertices remain.
  EXPECT_EQ(mesh->GetVertexCount(), 3);  // the old mesh stays
}

// ---- drawing and picking

TEST_F(SceneTest, OpaqueMeshIsDrawnAndPickedByItsId) {
  CMesh* mesh = AddTriangle({255, 0, 0, 255});
  scene->GetArrow(0)->Show(true);
  // The arrow has to be inside the view to be picked, yet away from the centre so that it cannot
  // colour the tested pixel. (-30, -30) is near a corner of the -32..32 view.
  scene->GetArrow(0)->SetOrigin(CVector(-30, -30, 0));
  const std::vector<unsigned char> pixel = CentrePixel();
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], 0);
  const auto hits = Pick();
  std::vector<GLuint> names;
  for (const auto& h : hits) names.insert(names.end(), h.begin(), h.end());
  EXPECT_NE(std::find(names.begin(), names.end(), static_cast<GLuint>(mesh->GetID())), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), 2u), names.end());
  // The camera and the cursor are never drawn while picking.
  EXPECT_EQ(std::find(names.begin(), names.end(), 0u), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), 1u), names.end());
}

TEST_F(SceneTest, TransparentMeshesBlendFarToNearAndFollowClientCameraTurns) {
  CMesh* blue = AddTriangle({0, 0, 255, 128});
  CMesh* red = AddTriangle({255, 0, 0, 128});
  blue->SetOrigin(CVector(0, 0, -10));  // farther along the view direction (-z)
  red->SetOrigin(CVector(0, 0, 10));
  // Blue was made first, so this first frame would also look right in order of creation. The two
  // changes that follow are what prove the sorting, and that it is redone after each.
  SetTransparency(1);
  // Far blue first, then red over it: red dominates.
  std::vector<unsigned char> p = CentrePixel();
  EXPECT_GT(p[0], p[2]) << int(p[0]) << " " << int(p[2]);
  const auto hits = Pick();
  ASSERT_FALSE(hits.empty());

  // A client turns the camera half round: blue is now near and must be drawn last.
  CParametersMap in, out;
  in.SetInt("actor", 0);
  // Half a turn about y: x and z change sign, so the view now runs along +z and the mesh with the
  // lower z is nearer.
  in.SetArray("rotation", Array2(3, 3, {-1, 0, 0, 0, 1, 0, 0, 0, -1}));
  ASSERT_TRUE(Run("set", in, out));
  p = CentrePixel();
  EXPECT_GT(p[2], p[0]) << int(p[0]) << " " << int(p[2]);

  // A client moves a mesh: red in front again.
  CParametersMap in2, out2;
  in2.SetInt("actor", red->GetID());
  // At z = -50 red lies in front of blue at -10 for the turned camera. It is behind the camera's
  // own position but still visible, thanks to the near plane at -2000.
  in2.SetArray("origin", Array1({0, 0, -50}));
  ASSERT_TRUE(Run("set", in2, out2));
  p = CentrePixel();
  EXPECT_GT(p[0], p[2]) << int(p[0]) << " " << int(p[2]);
}

TEST_F(SceneTest, PickingNamesEachRunOfOneMeshsTriangles) {
  CMesh* a = AddTriangle({0, 0, 255, 128});
  CMesh* b = AddTriangle({255, 0, 0, 128});
  std::string error;
  // Mesh a has triangles at depths -30 and 10, mesh b one at -10: sorted a, b, a.
  ASSERT_TRUE(a->ReplaceMesh({Vertex(-20, -20, -10), Vertex(20, -20, -10), Vertex(0, 20, -10),
                              Vertex(-20, -20, 10.0 / 3), Vertex(20, -20, 10.0 / 3), Vertex(0, 20, 10.0 / 3)},
                             {Triangle(0, 1, 2), Triangle(3, 4, 5)}, &error));
  // The depths count the z of all three corners added up: 3 * -10 = -30 and 3 * 10/3 = 10 for mesh
  // a, and 3 * -10/3 = -10 here. That places b between the two triangles of a.
  b->SetOrigin(CVector(0, 0, -10.0 / 3));
  SetTransparency(1);
  const auto hits = Pick();
  std::vector<GLuint> names;
  for (const auto& h : hits) {
    ASSERT_EQ(h.size(), 1u);
    names.push_back(h[0]);
  }
  const GLuint ia = static_cast<GLuint>(a->GetID()), ib = static_cast<GLuint>(b->GetID());
  // The id of a appears twice because its triangles are not adjacent after sorting. Naming each
  // mesh once would need them drawn together, which would break the blending order.
  EXPECT_EQ(names, (std::vector<GLuint>{ia, ib, ia}));
}

// ---- image quads

class ImageActor : public TestActor {
 public:
  using TestActor::TestActor;
  const char* GetClassName() const override { return "image"; }
};

TEST_F(SceneTest, ImageQuadsSortFarToNearStably) {
  // The actors are given the address of this local, so it is declared before them and outlives
  // them.
  SceneInfo info = scene->GetSceneInfo();
  std::vector<std::unique_ptr<ImageActor>> images;
  // Ids 40 to 45 take these in turn. Two equal pairs test stability, and NaN tests that the order
  // stays well defined, since a plain "less than" on NaN is no valid sort order.
  const double depths[] = {5, -3, 5, kNaN, -3, 0};
  for (int i = 0; i < 6; ++i) {
    images.push_back(std::make_unique<ImageActor>(&info, 40 + i));
    images.back()->SetOrigin(CVector(0, 0, depths[i]));
  }
  std::vector<CActor*> order;
  for (auto& i : images) order.push_back(i.get());
  CScene::SortImageQuads(order);
  std::vector<int> ids;
  for (CActor* a : order) ids.push_back(a->GetID());
  // NaN (43) comes first, then -3 (41, 44), 0 (45) and 5 (40, 42), with equal depths in the order
  // they were given.
  EXPECT_EQ(ids, (std::vector<int>{43, 41, 44, 45, 40, 42}));
}

}  // namespace
