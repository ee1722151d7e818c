/*
 * Makes each pathway as a new DTIPathway the caller owns.
 */
#include "DTIPathwayFactory.h"

DTIPathway* DTIPathwayFactory::createPathway(int algoId) { return new DTIPathway(algoId); }
