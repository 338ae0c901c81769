/*
 * Checks that a Morvex model on a simulated session fills insulin names from the meter only after
 * GetReadingFromMeter succeeds. open connects the meter type, creates the matching model and
 * initialises it with the session's fns before any step.
 */
#include <gtest/gtest.h>

#include "readings/meter_models.h"
#include "settings/medication_groups.h"
#include "support/sim_session.h"

using namespace varnel;
using namespace varnel::detail;

namespace {

struct Models : test::SimSession {
    std::unique_ptr<MeterModel> model;
    void open(int type) {
        connect(type);
        model = createMeterModel(type);
        model->initialise(fns);
    }
    template <class G>
    G& group(int number) {
        return dynamic_cast<G&>(*model->Settings().Item(number));
    }
};

}  // namespace

TEST_F(Models, MorvexReadsTheNamesOnlyAfterASuccessfulUpload) {
    open(eMorvex);
    auto& insulins = group<Group_Insulins>(2);
    insulins.setInsulinName(12, "Stale");
    // The first datalog request times out: the stale name must be cleared and no name lookup made.
    sim::injectFault("GetMeterDatalog", 1, ME_TIME_OUT, false);
    EXPECT_EQ(model->GetReadingFromMeter(), ME_TIME_OUT);
    EXPECT_EQ(insulins.InsulinName(12), "");  // never a name of an earlier session
    EXPECT_EQ(sim::callCount("GetOralMedicationName") + sim::callCount("GetInsulinName"), 0);

    ASSERT_EQ(model->GetReadingFromMeter(), 0);
    const sim::MeterProfile m = sim::meter();
    // insulinNames is indexed from 0, so name 12 is element 11.
    EXPECT_EQ(insulins.InsulinName(12), m.insulinNames[11].bytes);
}
