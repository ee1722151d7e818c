#include "BuildMesh.h"

#include "CParametersMap.h"
#include "CVTKFilter.h"

namespace kelvane {

void RunSurfacePipeline(vtkPolyData*& data, CParametersMap& in) {
  // Each step's failure leaves usable data behind, so the chain goes on.
  if (in.GetInt("do_smooth_pre", 1) != 0) CVTKFilter::Smooth(data, in);
  if (in.GetInt("do_decimate", 1) != 0) CVTKFilter::DecimatePolyData(data, in);
  if (in.GetInt("do_smooth", 1) != 0) CVTKFilter::Smooth(data, in);
  CVTKFilter::BuildNormals(data, in);
}

}  // namespace kelvane
