/*
 * Reduces a pathway's segments to a small collision-model summary. The model is fed between
 * BeginModel and EndModel and keeps just a count and an id range; the pathway owns the finished
 * model and hands out a plain pointer to it.
 */
#include "DTIPathway.h"

std::atomic<int> tottris{0};

void DTIPathway::RAPIDModel::BeginModel() {
  _num_tris = 0;
  _first_id = -1;
  _last_id = -1;
  _building = true;
  _built = false;
}

void DTIPathway::RAPIDModel::AddTri(const double*, const double*, const double*, int id) {
  if (!_building) return;
  if (_num_tris == 0) _first_id = id;
  _last_id = id;
  ++_num_tris;
}

void DTIPathway::RAPIDModel::EndModel() {
  _building = false;
  _built = true;
}

DTIPathway::DTIPathway(int algoId) : DTIPathwayInterface(algoId) { _seed_index = 0; }

DTIPathway::~DTIPathway() = default;

DTIPathway::RAPIDModel* DTIPathway::getRAPIDModel() {
  if (_rapid_model) return _rapid_model.get();
  auto model = std::make_unique<RAPIDModel>();
  model->BeginModel();
  // Four points give j = 1, 2, 3, so ids 1 to 3 and 9 added to the counter; below two points both
  // ids stay -1.
  for (int j = 1; j < getNumPoints(); ++j) {
    const Vector3<float>& p = _point_vector[j - 1];
    const Vector3<float>& q = _point_vector[j];
    const double a[3] = {p.x + 0.001, static_cast<double>(p.y), static_cast<double>(p.z)};
    const double b[3] = {p.x + 0.001, p.y + 0.001, static_cast<double>(p.z)};
    const double c[3] = {q.x, q.y, q.z};
    model->AddTri(a, b, c, j);
  }
  model->EndModel();
  // One update of the shared counter per model, not per triangle.
  if (getNumPoints() > 1) tottris.fetch_add(3 * (getNumPoints() - 1), std::memory_order_relaxed);
  _rapid_model = std::move(model);
  return _rapid_model.get();
}
