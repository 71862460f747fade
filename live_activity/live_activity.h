#pragma once

// The live-activity extension shows a publish run's progress outside the application, fed by the host.
// It links against no other deliverable; its content-state codec and presentation model will live here.
// Nothing of it is built yet: the library is empty, kept so that its place among the deliverables is fixed.
namespace pelmora::live_activity { } // namespace pelmora::live_activity
