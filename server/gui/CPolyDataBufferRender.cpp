// The drawing half of the render buffer (GL).
#include "CActor.h"
#include "CMeshData.h"
#include "CPolyDataBuffer.h"

#include <GL/gl.h>

void CPolyDataBuffer::SetupGLArrays() {
  if (!m_Vertices.empty()) {
    constexpr GLsizei stride = sizeof(PolyVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, stride, m_Vertices[0].position);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_DOUBLE, stride, m_Vertices[0].normal);
  } else {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
  }
}

void CPolyDataBuffer::Render(bool bPicking) {
  // Clients may have turned the camera or moved a mesh since the last
  // transform; picking goes through here as well.
  BringUpToDate();
  // Only the arrays set here may feed glArrayElement; another actor may have
  // left its own arrays enabled.
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  SetupGLArrays();
  if (m_Triangles.empty()) return;

  int lastName = -1;
  glBegin(GL_TRIANGLES);
  for (int index : m_Order) {
    const PolyTriangle& t = m_Triangles[static_cast<std::size_t>(index)];
    const PolyObject& object = *t.pObject;
    if (!IsIntact(object)) continue;
    if (bPicking && object.pMesh->GetID() != lastName) {
      glEnd();
      lastName = object.pMesh->GetID();
      glLoadName(static_cast<GLuint>(lastName));
      glBegin(GL_TRIANGLES);
    }
    const MeshTriangle& triangle = object.pData->GetTriangles()[t.iTriangle];
    const MeshVertex* vertices = object.pData->GetVertices();
    for (std::uint32_t v : triangle.v) {
      const CColor& c = vertices[v].color;
      glColor4ub(c.r, c.g, c.b, c.a);
      glArrayElement(static_cast<GLint>(object.iFirstVertex + static_cast<int>(v)));
    }
  }
  glEnd();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}
