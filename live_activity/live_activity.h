#pragma once

// The live-activity extension shows a publish run's progress outside the application, fed by the host.
// It links against no other deliverable; its content-state codec and presentation model live here.
namespace pelmora::live_activity { } // namespace pelmora::live_activity
