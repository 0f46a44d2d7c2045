// The selection node classes: which option (and which option's event) goes through, and
// which output sends the event.

#include "node/kyr.select/kyr.select.in.boolean.KyrLoopType.h"
#include "node/kyr.select/kyr.select.out.boolean.event.h"

#include <gtest/gtest.h>

namespace {

TEST(KyrSelectInputNode, PassesTheChosenOptionAndItsEvent) {
  struct Case {
    // Zero chooses falseOption and any other value trueOption: the row with 2 expects None and
    // trueEvent, just as 1 does.
    KyrBoolean which;
    bool falseEvent, trueEvent;
    KyrLoopType out;
    // The event of the option not chosen is dropped: which 0 with only trueEvent set still gives
    // Mirror, but no event.
    bool outEvent;
  };
  // falseOption is mirror, trueOption none.
  const Case cases[] = {
      {0, true, false, KyrLoopType_Mirror, true},  {0, false, true, KyrLoopType_Mirror, false},
      {1, false, true, KyrLoopType_None, true},    {1, true, false, KyrLoopType_None, false},
      {2, false, true, KyrLoopType_None, true},    {0, false, false, KyrLoopType_Mirror, false},
  };
  for (const Case &c : cases) {
    // Loop is neither option, so a node that leaves out unwritten fails in every row.
    KyrLoopType out = KyrLoopType_Loop;
    bool outEvent = false;
    kyr_select_in_boolean_KyrLoopType__nodeEvent(c.which, KyrLoopType_Mirror, c.falseEvent,
                                                 KyrLoopType_None, c.trueEvent, &out, &outEvent);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(outEvent, c.outEvent) << c.which << c.falseEvent << c.trueEvent;
  }
}

TEST(KyrSelectEventOutputNode, ExactlyOneOutputFires) {
  struct Case {
    KyrBoolean which;
    bool whichEvent, in;
    // In these rows the expected output follows which alone, even when whichEvent and in are both
    // false; 3 counts as true.
    bool falseOption, trueOption;
  };
  const Case cases[] = {
      {0, false, true, true, false}, {1, false, true, false, true},
      {1, true, false, false, true},  // an event at which alone fires too
      {0, false, false, true, false},  // refresh only
      {3, false, true, false, true},
  };
  for (const Case &c : cases) {
    // Both start false, so a true seen below was written by the node in this pass.
    bool falseOption = false, trueOption = false;
    kyr_select_out_boolean_event__nodeEvent(c.which, c.whichEvent, c.in, &falseOption, &trueOption);
    EXPECT_EQ(falseOption, c.falseOption) << c.which;
    // Checking both outputs catches a node that fires the two together.
    EXPECT_EQ(trueOption, c.trueOption) << c.which;
  }
}

}  // namespace
