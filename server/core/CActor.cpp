/*
 * Answers the "set" and "get" commands for an actor's placement and works out where it lies as
 * seen from the camera. Both commands build a fresh property table through the virtual
 * DescribeProperties, so a derived class's properties take part without new handlers. The base
 * entries read the members and write through the setters.
 */
#include "CActor.h"

#include "CParametersMap.h"
#include "CPropertyTable.h"

#include <cstring>

const CCommandHandler::CommandHandlerEntry CActor::m_HandlersTable[] = {
    KELVANE_COMMAND("set", CActor::SetProperties),
    KELVANE_COMMAND("get", CActor::GetProperties),
    KELVANE_COMMAND_END,
};

CActor::CActor(const SceneInfo* info, int id) : m_iID(id), m_pSceneInfo(info) {}

CActor::~CActor() = default;

const CCommandHandler::CommandHandlerEntry* CActor::GetHandlersTable() const { return m_HandlersTable; }

void CActor::DescribeProperties(CPropertyTable& table) {
  table.Vector3(
      "origin", [this] { return m_vOrigin; }, [this](const CVector& v) { SetOrigin(v); },
      "'origin' must be size of [3] - ignored");
  table.Matrix3x3(
      "rotation", [this] { return m_mRotation; }, [this](const CMatrix3x3& m) { SetRotation(m); },
      "'rotation' must be [3x3] - ignored");
  table.Bool(
      "camera_space", [this] { return m_bCameraSpace; }, [this](bool b) { SetCameraSpace(b); });
}

bool CActor::GetProperties(CParametersMap& in, CParametersMap& out) {
  CPropertyTable table;
  DescribeProperties(table);
  return table.Get(in, out);
}

// Reports success whatever became of the single properties, while GetProperties passes on the
// table's own result.
bool CActor::SetProperties(CParametersMap& in, CParametersMap& out) {
  CPropertyTable table;
  DescribeProperties(table);
  table.Set(in, out);
  return true;
}

void CActor::Move(const CVector& delta) { m_vOrigin += delta; }

CVector CActor::GetCameraRelativeOrigin() const {
  if (m_bCameraSpace) return m_vOrigin;
  const CActor* camera = m_pSceneInfo ? m_pSceneInfo->pCameraActor : nullptr;
  if (!camera) return m_vOrigin;
  // The offset is taken before turning: origin (5, 0, 0) with the camera at (2, 0, 0) gives the
  // rotation applied to (3, 0, 0).
  return camera->GetRotation() * (m_vOrigin - camera->GetOrigin());
}

bool CActor::IsClass(const char* className) const {
  const char* mine = GetClassName();
  return mine && className && std::strcmp(mine, className) == 0;
}
