// The whole-pathway terms kept for shared pathways: the sums equal the
// statistics' whole-pathway measures to the bit, for proposals of every
// mutation (whose shared points take kept values), and a kept value is
// never used for other points (a changed pathway, a reused address, changed
// settings).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SamplerFixtures.h"
#include "legacy/pathlib/DTIStats.h"
#include "legacy/sampler/DTIMutationClosedCCB.h"
#include "legacy/sampler/DTIMutationClosedECCB.h"
#include "legacy/sampler/DTIMutationTranslatePath.h"

using namespace samplertest;
using legacy::DTIPathwayTerms;
using legacy::DTIStats;

namespace {

// The statistics' own measures, computed afresh.
struct Fresh {
  const DTIPathwayTerms& t;
  double A(legacy::DTIPathway& p) const {
    return DTIStats::computeLogAbsorptionWeight(&p, -1, t.fa(), t.endPos(), t.endSize(), t.endValid(), t.startPos(),
                                                t.startSize(), t.startValid(), 0, -1, -1, t.absorptionThreshold(),
                                                t.absorptionRateNormal(), t.absorptionPenalty());
  }
  double P(legacy::DTIPathway& p, double b, double sd) const {
    return DTIStats::computeLogPrior(&p, -1, -1, b, false, sd, -1, -1, -1.0, 0);
  }
  double L(legacy::DTIPathway& p, double b, const legacy::DTIVectorVolumeInterface* pdf) const {
    return DTIStats::computeLogLikelihood(&p, -1, -1, -1, t.tensors(), t.fa(), t.endPos(), t.endSize(), false, 0, b,
                                          false, -1, -1, pdf, 0.175, 0.15, 80);
  }
};

void expectSame(double kept, double fresh, const std::string& what) {
  if (std::isnan(fresh)) {
    EXPECT_TRUE(std::isnan(kept)) << what;
  } else {
    EXPECT_EQ(kept, fresh) << what;
  }
}

}  // namespace

TEST(PathwayTerms, KeptValuesOfProposalsEqualTheWholePathwayMeasures) {
  OlderPhantom ph;
  ASSERT_TRUE(ph.ok);
  legacy::DTIMutationClosedCCB esr(10, &ph.factory, ph.tensors.get(), ph.fa.get(), ph.pdf.get(), 1.0);
  legacy::DTIMutationClosedECCB isr(1, &ph.factory, ph.tensors.get(), ph.fa.get(), 1.0);
  legacy::DTIMutationTranslatePath tr(1, &ph.factory, ph.tensors.get(), ph.fa.get(), ph.pdf.get(), 1.0);
  for (legacy::DTIMutation* m : {static_cast<legacy::DTIMutation*>(&esr), static_cast<legacy::DTIMutation*>(&isr),
                                 static_cast<legacy::DTIMutation*>(&tr)})
    ph.configureTerms(m->terms());
  esr.setStartSeedGenerator(ph.startSeeds);
  isr.setStartSeedGenerator(ph.startSeeds);
  isr.setEndSeedGenerator(ph.endSeeds);
  for (auto* m : {&esr}) {
    m->setMaxNodes(ph.params->_max_nodes);
    m->setMinNodes(ph.params->_min_nodes);
  }
  isr.setMaxNodes(ph.params->_max_nodes);
  isr.setMinNodes(ph.params->_min_nodes);
  std::srand(163);
  PathPtr current = firstPathway(esr);
  ASSERT_TRUE(current);
  // One terms object scores every proposal against its current pathway, as
  // each mutation's does: at two temperatures, with and without the PDF.
  DTIPathwayTerms terms(ph.tensors.get(), ph.fa.get());
  ph.configureTerms(terms);
  const Fresh fresh{terms};
  int checked = 0;
  legacy::DTIMutation* mutations[3] = {&esr, &isr, &tr};
  for (int i = 0; i < 600; ++i) {
    PathPtr proposed;
    mutations[i % 3]->proposeMutation(current, proposed, 1.0);
    if (!proposed || proposed == current) continue;
    for (double b : {1.0, 0.25}) {
      expectSame(terms.absorption(current), fresh.A(*current), "A of the current pathway");
      expectSame(terms.absorption(proposed, current), fresh.A(*proposed), "A");
      expectSame(terms.prior(current, b, 0.628), fresh.P(*current, b, 0.628), "P of the current pathway");
      expectSame(terms.prior(proposed, b, 0.628, current), fresh.P(*proposed, b, 0.628), "P");
      for (const legacy::DTIVectorVolumeInterface* pdf :
           {static_cast<const legacy::DTIVectorVolumeInterface*>(ph.pdf.get()),
            static_cast<const legacy::DTIVectorVolumeInterface*>(nullptr)}) {
        expectSame(terms.likelihood(current, b, pdf), fresh.L(*current, b, pdf), "L of the current pathway");
        expectSame(terms.likelihood(proposed, b, pdf, current), fresh.L(*proposed, b, pdf), "L");
      }
    }
    ++checked;
    if (i % 4 == 0) current = proposed;
  }
  EXPECT_GT(checked, 150);
}

TEST(PathwayTerms, KeptValuesFollowThePointsTheAddressAndTheSettings) {
  Grid grid(30, 12, 12, Vector3<float>(1, 0.3f, 0), 0.6);
  for (int y = 0; y < 12; ++y)
    for (int z = 0; z < 12; ++z) grid.fa.setScalar(12, y, z, 0.05);  // gray matter across the pathway
  DTIPathwayTerms terms(&grid.tensors, &grid.fa);
  terms.setStartBox(makeVector(5, 6, 6), makeVector(4, 4, 4));
  terms.setEndBox(makeVector(20, 6, 6), makeVector(4, 4, 4));
  terms.setAbsorptionThreshold(0.15);
  const Fresh fresh{terms};
  PathPtr p = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0.1f, 0), 15);
  const double a0 = terms.absorption(p);
  EXPECT_EQ(a0, fresh.A(*p));
  // The same pathway with a moved point is scored afresh.
  p->setPoint(7, makeVector(12.2f, 6.9f, 6.4f));
  EXPECT_EQ(terms.prior(p, 1, 0.628), fresh.P(*p, 1, 0.628));
  EXPECT_EQ(terms.absorption(p), fresh.A(*p));
  // A pathway freed and another made (possibly at the same address).
  for (int k = 0; k < 50; ++k) {
    PathPtr q = straightPath(Vector3<float>(5, 6, 6), Vector3<float>(1, 0.02f * k, 0.01f * k), 15);
    EXPECT_EQ(terms.likelihood(q, 1, nullptr), fresh.L(*q, 1, nullptr)) << k;
  }
  // Changed settings.
  terms.setAbsorptionThreshold(0.01);
  EXPECT_EQ(terms.absorption(p), fresh.A(*p));
  EXPECT_NE(terms.absorption(p), a0);
}
