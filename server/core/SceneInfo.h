// What a scene hands to each of its actors: the render buffer, the camera,
// the number of lights made so far and the transparency mode.
#pragma once

class CActor;
class CCamera;
class CPolyDataBuffer;

struct SceneInfo {
  CPolyDataBuffer* pBuffer = nullptr;
  CCamera* pCamera = nullptr;
  // The same camera seen as an actor: lets code that does not draw (the render
  // buffer, camera-relative placement) read its pose.
  const CActor* pCameraActor = nullptr;
  int nLights = 0;
  bool bTransparency = false;
  // Set while the scene is being destroyed: the view's GL context need not be
  // current then, so actors make no GL calls on the way out.
  bool bTearingDown = false;
};
