// The factory of the library's one concrete pathway class.
#pragma once

#include "DTIPathway.h"
#include "DTIPathwayFactoryInterface.h"

class DTIPathwayFactory : public DTIPathwayFactoryInterface {
 public:
  DTIPathway* createPathway(int algoId) override;
};
