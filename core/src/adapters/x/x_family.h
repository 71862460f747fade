#pragma once

#include "adapters/family_spec.h"
#include "adapters/x/x_api.h"

namespace pelmora {

/// X as data: its descriptor (the classic limits), the connect forms (your own developer app by keys or
/// browser sign-in; the hand-off) and the text rules of an account on a paid plan. `hosts` name the web site
/// the hand-off form mentions. A hand-off account is named from its handle in code.
FamilySpec xFamily(const XHosts& hosts);
/// The classic text rules with the paid plan's limit and notes.
TextRules xPaidText();

} // namespace pelmora
