#include "threads_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

} // namespace
} // namespace pelmora
