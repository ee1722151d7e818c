// Base of everything a scene draws: a local origin and rotation, an id, and
// the common properties answered by "set" and "get".
#pragma once

#include "CCommandHandler.h"
#include "CMatrix3x3.h"
#include "CVector.h"
#include "SceneInfo.h"

class CParametersMap;
class CPropertyTable;

class CActor : public CCommandHandler {
 public:
  CActor(const SceneInfo* info, int id);
  ~CActor() override;
  CActor(const CActor&) = delete;
  CActor& operator=(const CActor&) = delete;

  const CommandHandlerEntry* GetHandlersTable() const override;
  // Draws the actor in its local coordinates (the scene loads its placement).
  virtual void Render() = 0;
  virtual const char* GetClassName() const = 0;
  // "get" and "set"; derived classes add their own properties through
  // DescribeProperties, so these need no override for the usual shapes.
  virtual bool GetProperties(CParametersMap& in, CParametersMap& out);
  virtual bool SetProperties(CParametersMap& in, CParametersMap& out);
  virtual void Move(const CVector& delta);

  // For a camera-space actor its origin; otherwise Rc * (origin - Oc) with the
  // camera's rotation Rc and origin Oc.
  CVector GetCameraRelativeOrigin() const;
  bool IsClass(const char* className) const;

  int GetID() const { return m_iID; }
  const CVector& GetOrigin() const { return m_vOrigin; }
  void SetOrigin(const CVector& origin) { m_vOrigin = origin; }
  const CMatrix3x3& GetRotation() const { return m_mRotation; }
  void SetRotation(const CMatrix3x3& rotation) { m_mRotation = rotation; }
  bool IsCameraSpace() const { return m_bCameraSpace; }
  void SetCameraSpace(bool cameraSpace) { m_bCameraSpace = cameraSpace; }
  const SceneInfo* GetSceneInfo() const { return m_pSceneInfo; }

 protected:
  // Lists the properties of this class; overrides call the base first so
  // that the common ones come first.
  virtual void DescribeProperties(CPropertyTable& table);

  CVector m_vOrigin;
  CMatrix3x3 m_mRotation;
  int m_iID;
  bool m_bCameraSpace = false;
  const SceneInfo* m_pSceneInfo;

 private:
  static const CommandHandlerEntry m_HandlersTable[];
};
