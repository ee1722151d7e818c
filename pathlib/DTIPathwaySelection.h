// One flag per pathway of a database; the writers accept a selection to save
// only the flagged pathways (none means all).
#pragma once

#include <vector>

class DTIPathwaySelection {
 public:
  DTIPathwaySelection(int n, bool initial);
  virtual ~DTIPathwaySelection();

  int getNumPathways() const { return _num_pathways; }
  bool isSelected(int i) const { return i >= 0 && i < _num_pathways && _selected[i] != 0; }
  void setSelected(int i, bool on);

  // Flag-wise union, difference and copy over the first n flags; flags the
  // other selection does not have count as clear.
  void append(const DTIPathwaySelection& other);
  void remove(const DTIPathwaySelection& other);
  void replace(const DTIPathwaySelection& other);
  // Asserts that both selections have the same size.
  void intersectWith(const DTIPathwaySelection& other);
  int getNumSelectedPathways() const;
  DTIPathwaySelection* copy() const;

 private:
  int _num_pathways;
  std::vector<unsigned char> _selected;
};
