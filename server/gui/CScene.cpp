/*
 * Owns the actors of one view in two tables keyed by id, runs the client's scene commands and
 * draws the frames. A frame goes through the main table in id order with image actors set aside,
 * then the render buffer, then the images from far to near, and last the text actors. Actors are
 * built with a pointer to the shared m_SceneInfo, through which they reach the camera, the buffer
 * and the transparency flag, so the order of construction and destruction matters.
 */
#include "CScene.h"

#include "CActor.h"
#include "CCamera.h"
#include "CCursor.h"
#include "CDoubleArray.h"
#include "CImageQuad.h"
#include "CLight.h"
#include "CMesh.h"
#include "CParametersMap.h"
#include "CPolyDataBuffer.h"
#include "CPolyLine.h"
#include "CText.h"
#include "CTransformArrow.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Class names the scene can create, in the order they are compared. Light is
// made by the scene itself (it counts the lights); a null maker is a class
// this build does not have, so such a name creates nothing.
using ActorMaker = std::unique_ptr<CActor> (*)(const SceneInfo* info, int id);

// One function per class, because std::make_unique returns a different type for each and the table
// needs pointers of a single type.
std::unique_ptr<CActor> MakeMesh(const SceneInfo* info, int id) { return std::make_unique<CMesh>(info, id); }
std::unique_ptr<CActor> MakePolyLine(const SceneInfo* info, int id) { return std::make_unique<CPolyLine>(info, id); }
std::unique_ptr<CActor> MakeImageQuad(const SceneInfo* info, int id) { return std::make_unique<CImageQuad>(info, id); }
std::unique_ptr<CActor> MakeText(const SceneInfo* info, int id) { return std::make_unique<CText>(info, id); }

struct ActorClass {
  const char* name;
  ActorMaker make;
};

const ActorClass kActorClasses[] = {
    {"light", nullptr},
    {"polyline", &MakePolyLine},
    {"image", &MakeImageQuad},
    {"mesh", &MakeMesh},
    {"text", &MakeText},
};

// Folds the ASCII letters only, whatever the locale. Both strings must end together: "Mesh"
// matches "mesh", while "mesh2" stops at i = 4 with a character left over and does not.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return i == a.size() && b[i] == '\0';
}

constexpr const char* kTextClass = "text";
constexpr const char* kImageClass = "image";
constexpr int kCursorID = 1;
// The last arrow. Ids 5 to 31 are not handed out, as added actors start at nFirstAddedActorID.
constexpr int kLastFixedID = 4;

}  // namespace

// GetHandlersTable returns this as a bare pointer without a length, so the end marker must stay
// last.
const CCommandHandler::CommandHandlerEntry CScene::m_HandlersTable[] = {
    KELVANE_COMMAND("add_actor", CScene::CommandAddActor),
    KELVANE_COMMAND("remove_actor", CScene::CommandRemoveActor),
    KELVANE_COMMAND("transparency", CScene::CommandTransparency),
    KELVANE_COMMAND("background", CScene::CommandBackground),
    KELVANE_COMMAND("enable_origin_arrows", CScene::CommandEnableOriginArrows),
    KELVANE_COMMAND("enable_3d_cursor", CScene::CommandEnable3DCursor),
    KELVANE_COMMAND("get_num_actors", CScene::CommandGetNumActors),
    KELVANE_COMMAND_END,
};

// The camera is built first and entered in m_SceneInfo before the cursor and the arrows receive a
// pointer to it. Raw pointers are taken before each move into m_Actors, which then owns the
// object.
CScene::CScene(C3DView* view) : m_pView(view) {
  auto camera = std::make_unique<CCamera>(&m_SceneInfo, 0);
  m_pCamera = camera.get();
  m_SceneInfo.pCamera = m_pCamera;
  m_SceneInfo.pCameraActor = m_pCamera;
  m_Actors.emplace(0, std::move(camera));

  auto cursor = std::make_unique<CCursor>(&m_SceneInfo, kCursorID);
  m_pCursor = cursor.get();
  m_Actors.emplace(kCursorID, std::move(cursor));

  const CVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    // Arrow i has id 2 + i, so the y arrow (i = 1) is actor 3.
    auto arrow = std::make_unique<CTransformArrow>(&m_SceneInfo, 2 + i, axes[i]);
    m_pArrows[i] = arrow.get();
    m_Actors.emplace(2 + i, std::move(arrow));
  }

  m_pBuffer = std::make_unique<CPolyDataBuffer>(&m_SceneInfo);
  m_SceneInfo.pBuffer = m_pBuffer.get();
}

CScene::~CScene() {
  // Set before any actor goes, so that destructors can tell the end of the scene from a single
  // removal.
  m_SceneInfo.bTearingDown = true;
  // Nothing in the buffer may refer to an actor once actors start to go.
  if (m_pBuffer) m_pBuffer->Clear();
  m_OverlayActors.clear();
  // Highest id first: the added actors, then the arrows, the cursor, and the
  // camera last, so that no actor outlives what it reads.
  while (!m_Actors.empty()) m_Actors.erase(std::prev(m_Actors.end()));
  // The buffer is freed after the last actor, so pBuffer stays valid while actors are being
  // destroyed.
  m_SceneInfo.pBuffer = nullptr;
  m_pBuffer.reset();
}

bool CScene::ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) {
  return kelvane::DispatchSceneCommand(
      *this, [this](int id) -> CCommandHandler* { return GetActor(id); }, name, handled, in, out);
}

const CCommandHandler::CommandHandlerEntry* CScene::GetHandlersTable() const { return m_HandlersTable; }

// Both tables take their added ids from one counter, so an id is in at most one of them and the
// order of the searches does not matter.
CActor* CScene::GetActor(int id) const {
  auto it = m_Actors.find(id);
  if (it != m_Actors.end()) return it->second.get();
  it = m_OverlayActors.find(id);
  if (it != m_OverlayActors.end()) return it->second.get();
  return nullptr;
}

CTransformArrow* CScene::GetArrow(int axis) const { return axis >= 0 && axis < 3 ? m_pArrows[axis] : nullptr; }

// The new actor is in neither table yet; the caller owns it and has to insert it under the same
// id.
std::unique_ptr<CActor> CScene::CreateActorInstance(const std::string& className, int id) {
  for (const ActorClass& c : kActorClasses) {
    if (!EqualsIgnoreCase(className, c.name)) continue;
    if (EqualsIgnoreCase(className, CLight::pszClassName)) {
      // GL has eight lights; the count never goes down, so no light number is reused.
      if (m_SceneInfo.nLights >= nMaxLights) return nullptr;
      // The count rises after construction: while the first light is being built nLights is still
      // 0, and a constructor that throws uses up no number.
      auto light = std::make_unique<CLight>(&m_SceneInfo, id);
      ++m_SceneInfo.nLights;
      return light;
    }
    return c.make ? c.make(&m_SceneInfo, id) : nullptr;
  }
  return nullptr;
}

bool CScene::CommandAddActor(CParametersMap& in, CParametersMap& out) {
  std::string className;
  if (!in.GetString("class", &className)) {
    out.SetString("error", "No 'class' specified");
    return false;
  }
  std::unique_ptr<CActor> actor = CreateActorInstance(className, m_iNextActorID);
  if (!actor) {
    out.SetString("error", "Failed to create actor (probably invalid class)");
    return false;
  }
  // The table decides when an actor is drawn: text goes to the overlay, after everything else and
  // without PlaceActor.
  HashMapActors& table = actor->IsClass(kTextClass) ? m_OverlayActors : m_Actors;
  table.emplace(m_iNextActorID, std::move(actor));
  out.SetInt("actor", m_iNextActorID);
  // Reached on success only, so a refused class uses up no id: the first added actor is 32 and the
  // next 33.
  ++m_iNextActorID;
  return true;
}

bool CScene::CommandRemoveActor(CParametersMap& in, CParametersMap& out) {
  int id = 0;
  if (!in.GetInt("actor", &id)) {
    out.AppendString("error", "Actor id ('actor') required");
    return false;
  }
  // The camera, the cursor and the arrows are used by the scene and the view
  // until the scene ends.
  if (id >= 0 && id <= kLastFixedID) {
    out.AppendString("error", "Invalid actor");
    return false;
  }
  for (HashMapActors* table : {&m_Actors, &m_OverlayActors}) {
    auto it = table->find(id);
    if (it == table->end()) continue;
    // The entry leaves the table before the actor is destroyed, so a lookup made during
    // destruction cannot find a half-destroyed actor.
    std::unique_ptr<CActor> gone = std::move(it->second);
    table->erase(it);
    gone.reset();  // a mesh leaves the render buffer, a light switches its GL light off
    return true;
  }
  out.AppendString("error", "Invalid actor");
  return false;
}

bool CScene::CommandTransparency(CParametersMap& in, CParametersMap& out) {
  const bool enable = in.GetInt("enable", 1) != 0;
  // Repeating the current state does nothing, so meshes are not registered a second time.
  if (enable == m_SceneInfo.bTransparency) return true;
  if (enable) {
    // The flag goes on before the meshes register and, in the other branch, off after they
    // unregister, so both steps run with it set. Meshes are never in the overlay table, so
    // m_Actors is enough.
    m_SceneInfo.bTransparency = true;
    for (auto& entry : m_Actors) {
      if (!entry.second->IsClass(CMesh::pszClassName)) continue;
      auto* mesh = static_cast<CMesh*>(entry.second.get());
      // A mesh the buffer could not take is not drawn; say so rather than stay silent.
      if (mesh->GetVertexCount() > 0 && mesh->GetTriangleCount() > 0 && !mesh->Register())
        out.AppendString("warning", "Not enough memory");
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    for (auto& entry : m_Actors)
      if (entry.second->IsClass(CMesh::pszClassName)) static_cast<CMesh*>(entry.second.get())->Unregister();
    m_SceneInfo.bTransparency = false;
    glDisable(GL_BLEND);
  }
  return true;
}

bool CScene::CommandBackground(CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* color = in.GetArray("color");
  if (!color || !color->fValues || (color->nTotalItems != 3 && color->nTotalItems != 4)) {
    out.AppendString("error", "color field must be 1x3 (RGB) or 1x4 (RGBA)");
    return false;
  }
  // GL clamps to 0..1; a NaN has no clamp, so it counts as 0.
  float rgba[4] = {0, 0, 0, 1};
  // 1.7 becomes 1 and -0.2 becomes 0. With three values alpha keeps its default of 1. The size
  // check above keeps i inside rgba.
  for (int i = 0; i < color->nTotalItems; ++i)
    rgba[i] = std::isnan(color->fValues[i]) ? 0.0f : static_cast<float>(std::clamp(color->fValues[i], 0.0, 1.0));
  // This is GL state for the next clear; nothing is redrawn here.
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  return true;
}

// Without "enable" the arrows are turned on. Hidden arrows stay in m_Actors, so their ids still
// work; Render just skips them.
bool CScene::CommandEnableOriginArrows(CParametersMap& in, CParametersMap&) {
  m_bShowOriginArrows = in.GetInt("enable", 1) != 0;
  return true;
}

bool CScene::CommandEnable3DCursor(CParametersMap& in, CParametersMap&) {
  m_bShow3DCursor = in.GetInt("enable", 1) != 0;
  return true;
}

// Fixed actors are left out: a new scene reports 0 although it holds five.
bool CScene::CommandGetNumActors(CParametersMap&, CParametersMap& out) {
  int n = 0;
  for (const HashMapActors* table : {&m_Actors, &m_OverlayActors})
    for (const auto& entry : *table)
      if (entry.first >= nFirstAddedActorID) ++n;
  out.SetInt("n", n);
  return true;
}

// Each depth is read once, before sorting. Depths -2, -10, -5 come out as -10, -5, -2, and equal
// depths keep their order.
void CScene::SortImageQuads(std::vector<CActor*>& quads) {
  std::vector<std::pair<double, CActor*>> keyed;
  keyed.reserve(quads.size());
  for (CActor* a : quads) keyed.emplace_back(a->GetCameraRelativeOrigin().z, a);
  // Farthest (most negative z) first; NaN depths first of all, so that the
  // comparison stays a strict weak ordering.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.first)) return !std::isnan(b.first);
    if (std::isnan(b.first)) return false;
    return a.first < b.first;
  });
  for (std::size_t i = 0; i < quads.size(); ++i) quads[i] = keyed[i].second;
}

// Replaces the current matrix instead of multiplying it, so nothing carries over from the actor
// before; Render saves and restores the caller's matrix around it. The camera's rotation is passed
// on only for actors outside camera space, while camera-space ones have the camera's origin added
// to theirs.
void CScene::PlaceActor(const CActor& actor) const {
  double m[16];
  const CVector& cameraOrigin = m_pCamera->GetOrigin();
  if (actor.IsCameraSpace())
    MatrixAndVectorTo4x4(m, actor.GetRotation(), actor.GetOrigin() + cameraOrigin);
  else
    Transfom3x3AndVectorBy3x3(m, actor.GetRotation(), actor.GetOrigin(), m_pCamera->GetRotation());
  glLoadMatrixd(m);
}

void CScene::Render() { Render(false); }

void CScene::Render(bool bPicking) {
  if (bPicking) {
    glInitNames();
    // glLoadName replaces the top name and needs one on the stack, so a placeholder is pushed.
    glPushName(0);
  }
  glPushMatrix();
  for (auto& entry : m_Actors) {
    const int id = entry.first;
    CActor* actor = entry.second.get();
    // Skips the camera and the cursor; arrows that are shown can be picked.
    if (bPicking && id < nAuxActorsCount) continue;
    if (!m_bShowOriginArrows && actor->IsClass(CTransformArrow::pszClassName)) continue;
    if (!m_bShow3DCursor && id == kCursorID) continue;
    if (actor->IsClass(kImageClass)) {
      m_ImageQuads.push_back(actor);
      continue;
    }
    if (bPicking) glLoadName(static_cast<GLuint>(id));
    PlaceActor(*actor);
    actor->Render();
  }
  // Brings back the caller's matrix, since the buffer draws positions it has already transformed.
  glPopMatrix();

  // Meshes in the buffer are mixed in depth order, so it loads their picking names itself.
  m_pBuffer->Render(bPicking);

  if (!m_ImageQuads.empty()) {
    glPushMatrix();
    SortImageQuads(m_ImageQuads);
    for (CActor* image : m_ImageQuads) {
      PlaceActor(*image);
      if (bPicking) glLoadName(static_cast<GLuint>(image->GetID()));
      image->Render();
    }
    // These pointers do not own the images, and one may be removed before the next frame, so none
    // are kept.
    m_ImageQuads.clear();
    glPopMatrix();
  }

  for (auto& entry : m_OverlayActors) {
    if (bPicking) glLoadName(static_cast<GLuint>(entry.first));
    entry.second->Render();
  }
}
