// The command-line record that a program derived from quorAlg fills from its
// options and the base reads (observation files, output directory, diameter).
#pragma once

#include <string>
#include <vector>

struct AlgCmdLine {
  std::string strI0;       // unweighted (I0) volume
  std::string strTensor;   // tensor volume
  std::string strGM;       // gray-matter volume
  std::string strLog;      // read by neither the base nor the error tool
  std::string strErr;      // read by neither the base nor the error tool
  std::string strMask;     // exclusion mask volume
  std::string strBVal;     // b-value text file
  std::string strBVec;     // b-vector text file
  std::string strRaw;      // diffusion-weighted volume
  std::string strPDBRoot;  // pathway database root (handed to the manager by Run)
  std::string strOutDir;   // output directory, "/" appended by the parser
  std::vector<int> vSub;   // sub box: minx, maxx, miny, maxy, minz, maxz
  unsigned int nVox = 3;   // voxels per dimension of a voxel group
  float fDiameter = 0.1f;  // fascicle diameter, mm
  float fFrac = 200.0f;    // target white-matter fraction (no effect on the model)
  float fFracWeight = 1.0f;  // weight of the overfill penalty
};
