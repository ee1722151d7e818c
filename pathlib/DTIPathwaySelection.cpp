/*
 * Stores one byte per pathway, 1 or 0, and combines two selections index by index over the range
 * of the one being changed, reading the other through its bounds-checked isSelected.
 */
#include "DTIPathwaySelection.h"

#include <algorithm>
#include <cassert>

// Both initializers clamp n, so a negative count gives an empty selection; casting -1 to size_t
// would ask for a huge vector.
DTIPathwaySelection::DTIPathwaySelection(int n, bool initial)
    : _num_pathways(std::max(n, 0)), _selected(static_cast<std::size_t>(std::max(n, 0)), initial ? 1 : 0) {}

DTIPathwaySelection::~DTIPathwaySelection() = default;

void DTIPathwaySelection::setSelected(int i, bool on) {
  if (i >= 0 && i < _num_pathways) _selected[i] = on ? 1 : 0;
}

void DTIPathwaySelection::append(const DTIPathwaySelection& other) {
  for (int i = 0; i < _num_pathways; ++i)
    if (other.isSelected(i)) _selected[i] = 1;
}

void DTIPathwaySelection::remove(const DTIPathwaySelection& other) {
  for (int i = 0; i < _num_pathways; ++i)
    if (other.isSelected(i)) _selected[i] = 0;
}

void DTIPathwaySelection::replace(const DTIPathwaySelection& other) {
  // With 5 flags here and 3 in other, flags 3 and 4 end up clear, whereas append and remove leave
  // them alone.
  for (int i = 0; i < _num_pathways; ++i) _selected[i] = other.isSelected(i) ? 1 : 0;
}

void DTIPathwaySelection::intersectWith(const DTIPathwaySelection& other) {
  assert(other._num_pathways == _num_pathways);
  for (int i = 0; i < _num_pathways; ++i)
    if (!other.isSelected(i)) _selected[i] = 0;
}

int DTIPathwaySelection::getNumSelectedPathways() const {
  return static_cast<int>(std::count_if(_selected.begin(), _selected.end(), [](unsigned char f) { return f != 0; }));
}

// The caller owns the returned object and must delete it.
DTIPathwaySelection* DTIPathwaySelection::copy() const {
  auto* s = new DTIPathwaySelection(_num_pathways, false);
  s->_selected = _selected;
  return s;
}
