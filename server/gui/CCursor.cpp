/*
 * Holds a 3-D position with the actor and mesh vertex last selected, and answers commands that
 * read all three or set the position. OnSelectActor searches from the stored origin, so the
 * position must be in place before it is called. Setting a position by command leaves the actor
 * and vertex as they were until the next OnSelectActor.
 */
#include "CCursor.h"

#include "CDoubleArray.h"
#include "CMesh.h"
#include "CParametersMap.h"
#include "CPropertyTable.h"

#include <GL/gl.h>

const char* const CCursor::pszClassName = "cursor";

const CCommandHandler::CommandHandlerEntry CCursor::m_HandlersTable[] = {
    KELVANE_COMMAND("get_selection", CCursor::CommandGetSelection),
    KELVANE_COMMAND("set_selection", CCursor::CommandSetSelection),
    KELVANE_COMMAND_END,
};

CCursor::CCursor(const SceneInfo* info, int id) : CActor(info, id) {}

const CCommandHandler::CommandHandlerEntry* CCursor::GetHandlersTable() const { return m_HandlersTable; }

bool CCursor::CommandGetSelection(CParametersMap&, CParametersMap& out) {
  out.SetInt("actor", m_iSelectedActor);
  out.SetInt("vertex", m_iSelectedVertex);
  const double position[3] = {m_vOrigin.x, m_vOrigin.y, m_vOrigin.z};
  auto a = CPropertyTable::MakeVector(position, 3);
  if (!a) {
    out.AppendString("error", "Not enough memory");
    return false;
  }
  out.SetArray("position", std::move(a));
  return true;
}

bool CCursor::CommandSetSelection(CParametersMap& in, CParametersMap& out) {
  const CDoubleArray* position = in.GetArray("position");
  if (!position) {
    out.AppendString("error", "No poition given- set position field to a 3x1.");
    return false;
  }
  // The first dimension decides: a 1x3 row is refused although it holds three values, while a
  // longer array whose first size is 3 passes and gives its first three values.
  if (position->nSizes[0] != 3 || position->nTotalItems < 3 || !position->fValues) {
    out.AppendString("error", "Invalid position array- must be 3x1");
    return false;
  }
  m_vOrigin = CVector(position->fValues[0], position->fValues[1], position->fValues[2]);
  return true;
}

void CCursor::OnSelectActor(CActor* actor) {
  if (!actor) {
    m_iSelectedActor = -1;
    m_iSelectedVertex = -1;
    return;
  }
  // Keeping the id instead of the pointer leaves nothing dangling if the actor is deleted later.
  m_iSelectedActor = actor->GetID();
  // Cleared first, so the early returns below, for an actor that is not a mesh or a rotation
  // without an inverse, report no vertex instead of an old one.
  m_iSelectedVertex = -1;
  if (!actor->IsClass(CMesh::pszClassName)) return;
  // World w = R p + o, so the mesh point is p = R^-1 (w - o).
  CMatrix3x3 inverse;
  if (!actor->GetRotation().Inverse(&inverse)) return;
  // With no rotation, a mesh at (10, 0, 0) and a cursor at (12, 0, 0) give the mesh point (2, 0,
  // 0).
  const CVector p = inverse * (m_vOrigin - actor->GetOrigin());
  m_iSelectedVertex = static_cast<const CMesh*>(actor)->FindClosestVertex(p);
}

namespace {
void Line(double x0, double y0, double z0, double x1, double y1, double z1) {
  glVertex3d(x0, y0, z0);
  glVertex3d(x1, y1, z1);
}
}  // namespace

void CCursor::DrawArrows() {
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_LIGHTING);
  glLineWidth(2);  // not part of the saved group: stays 2 afterwards
  glBegin(GL_LINES);
  glColor3f(1, 0, 0);
  // Each positive axis is a 25-unit shaft with two head strokes that start 3 units back and 1 to
  // either side.
  Line(0, 0, 0, 25, 0, 0);
  Line(22, -1, 0, 25, 0, 0);
  Line(22, 1, 0, 25, 0, 0);
  glColor3f(0, 1, 0);
  Line(0, 0, 0, 0, 25, 0);
  Line(-1, 22, 0, 0, 25, 0);
  Line(1, 22, 0, 0, 25, 0);
  glColor3f(0, 0, 1);
  Line(0, 0, 0, 0, 0, 25);
  Line(0, -1, 22, 0, 0, 25);
  Line(0, 1, 22, 0, 0, 25);
  // The negative halves are darker and have no heads, which tells the directions apart.
  glColor3f(0.3f, 0, 0);
  Line(0, 0, 0, -25, 0, 0);
  glColor3f(0, 0.3f, 0);
  Line(0, 0, 0, 0, -25, 0);
  glColor3f(0, 0, 0.3f);
  Line(0, 0, 0, 0, 0, -25);
  glEnd();
  glPopAttrib();
}
