#include "ppmii/state_estimate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ppmii/context_model.h"
#include "ppmii/estimator_tables.h"
#include "ppmii/model_types.h"
#include "support/case_names.h"

namespace {

using namespace ppmii;

// An order-1 context under the root with the given states, as a list.
Context* makeContext(ContextModel& m, const std::vector<State>& states) {
    uint32_t r = m.memory.allocContext();
    Context* c = m.contextAt(r);
    c->maxIndex = uint8_t(states.size() - 1);
    c->flags = 0;
    c->suffix = m.refOf(m.model.root);
    c->stats = m.memory.allocUnits(unitsFor(int(states.size())));
    int total = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        m.statesOf(c)[i] = states[i];
        total += states[i].freq;
    }
    c->freqTotal = uint16_t(total);
    return c;
}

struct EscapeTrainingCase {
    const char* name;
    uint8_t lastFreq;  // frequency of the context's last state, which is masked
    uint32_t belowAfter;
};

void PrintTo(const EscapeTrainingCase& c, std::ostream* os) { *os << c.name; }

class MaskedEscapeTraining : public ::testing::TestWithParam<EscapeTrainingCase> {};

// A masked context of four states whose first and last are masked leaves the candidates
// 'b' (2) and 'c' (1): e = 3. Its level is 3, so the escape cell starts at 192 with shift 3
// and gives esc = 24, R0 = 27. The cell one level below starts at 160 and decays by
// 160 >> 3 to 140 when the estimate is prepared; the training then adds
// (R0 - last freq) >> 0, which is negative when the masked last state outweighs R0.
TEST_P(MaskedEscapeTraining, CellBelowTakesTheLastStateShare) {
    const EscapeTrainingCase& t = GetParam();
    auto engine = std::make_unique<ContextModel>();
    ContextModel& m = *engine;
    m.start(8, 1, true);
    m.model.codingOrder = 1;
    Context* c = makeContext(m, {{'a', 10, 0}, {'b', 2, 0}, {'c', 1, 0}, {'d', t.lastFreq, 0}});
    m.model.charMask[uint8_t('a')] = m.model.escCount;
    m.model.charMask[uint8_t('d')] = m.model.escCount;
    m.model.maskedCount = 1;
    ASSERT_EQ(m.buildCandidates(c), 2);
    m.prepareMaskedContext(c);
    std::vector<Cell> before(m.tables.escapeTable2[2], m.tables.escapeTable2[2] + 256);
    m.trainEscape(false, c);
    int changed = 0;
    for (int i = 0; i < 256; ++i) {
        if (m.tables.escapeTable2[2][i].value == before[size_t(i)].value) continue;
        ++changed;
        EXPECT_EQ(before[size_t(i)].value, 140u) << t.name;
        EXPECT_EQ(m.tables.escapeTable2[2][i].value, t.belowAfter) << t.name;
    }
    EXPECT_EQ(changed, 1) << t.name << ": only the cell one level below is trained in that block";
}

INSTANTIATE_TEST_SUITE_P(LastStates, MaskedEscapeTraining,
                         ::testing::Values(EscapeTrainingCase{"light last state", 7, 140 + 20},
                                           EscapeTrainingCase{"heavy last state", 60, 140 - 33},
                                           EscapeTrainingCase{"heavier last state", 160, 140 - 133}),
                         testing_support::NameFromField());

}  // namespace
