// Test code's way to a private member of a class whose installed header names no test friend.
// The one place where the language lets any code name a private member is a template argument
// of an explicit instantiation (access is not checked there), so the instantiation below hands
// the member's address to a function that a tag declares. For each member, once in the program,
// in namespace zel::testing (where the function is then defined):
//   struct StateOf {
//     using Type = ZELSettingRepositoryState* ZELSettingRepository::*;
//     friend Type AddressOf(StateOf);
//   };
//   template struct PrivateMember<StateOf, &ZELSettingRepository::state_>;
// and then repository.*AddressOf(StateOf()) is the member.
#pragma once

namespace zel::testing {

template <class Tag, typename Tag::Type address>
struct PrivateMember {
  friend typename Tag::Type AddressOf(Tag) { return address; }
};

}  // namespace zel::testing
