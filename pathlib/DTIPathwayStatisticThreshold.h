// Per statistic of a database: a selection range and the cached data range.
#pragma once

class DTIPathwayStatisticThreshold {
 public:
  DTIPathwayStatisticThreshold() = default;
  DTIPathwayStatisticThreshold(float lower, float upper) : _lower(lower), _upper(upper) {}

  float _lower = 0.0f;
  float _upper = 0.0f;
  float _data_min = 0.0f;
  float _data_max = 0.0f;
};
