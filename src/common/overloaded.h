#pragma once
// One visitor from several lambdas, for std::visit.

namespace pastorium {

template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

// Clang before 17 does not deduce aggregate template arguments on its own.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace pastorium
