#pragma once

namespace ffglqs {

// Makes every instance of this process take its effect time from the host clock, as
// FX_DEMO_CLOCK does. For programs that carry the plugin core inside (the frei0r module):
// they choose the clock without writing into the environment of the application that loaded
// them, which its other threads may be reading and its child processes would inherit.
void FollowHostClock();

}  // namespace ffglqs
