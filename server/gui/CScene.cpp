#include "CScene.h"

#include "CParametersMap.h"

CScene::CScene(C3DView* view) : m_pView(view) {}

CScene::~CScene() = default;

bool CScene::ProcessCommand(const char* name, bool* handled, CParametersMap& in, CParametersMap& out) {
  return kelvane::DispatchSceneCommand(*this, nullptr, name, handled, in, out);
}

const CCommandHandler::CommandHandlerEntry* CScene::GetHandlersTable() const {
  return CCommandHandler::GetHandlersTable();
}

void CScene::Render() {}
