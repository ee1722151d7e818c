// The concrete pathway: adds the pathway's id (its position in the file or
// read it came from) and a lazily built collision model of its segments.
#pragma once

#include <atomic>
#include <memory>

#include "DTIPathwayInterface.h"

// Process-wide counter of triangle corners added to collision models (three
// per triangle); kept for diagnostics, nothing reads it.
extern std::atomic<int> tottris;

class DTIPathway : public DTIPathwayInterface {
 public:
  // The collision model of the pathway's segments. Nothing in the system
  // queries these models, so this keeps only what describes the model that
  // was built (triangle count and the id range), not the triangles: a loaded
  // database does not grow several-fold for models nobody reads.
  class RAPIDModel {
   public:
    void BeginModel();
    void AddTri(const double* p1, const double* p2, const double* p3, int id);
    void EndModel();
    int numTriangles() const { return _num_tris; }
    int firstId() const { return _first_id; }
    int lastId() const { return _last_id; }
    bool isBuilt() const { return _built; }

   private:
    int _num_tris = 0;
    int _first_id = -1;
    int _last_id = -1;
    bool _building = false;
    bool _built = false;
  };

  // A pathway that no reader numbered has this id.
  static constexpr int unnumberedID = -1;

  explicit DTIPathway(int algoId);
  ~DTIPathway() override;

  int getPathwayID() const { return _pathway_id; }
  void setPathwayID(int id) { _pathway_id = id; }

  // Built on the first call (one triangle per segment, ids 1..n-1) and cached;
  // later calls return the same model even if the points changed since.
  RAPIDModel* getRAPIDModel();
  bool hasRAPIDModel() const { return _rapid_model != nullptr; }

 private:
  int _pathway_id = unnumberedID;
  std::unique_ptr<RAPIDModel> _rapid_model;
};
