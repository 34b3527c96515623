// One visitor made of several lambdas, for std::visit over the error and
// detail variants of this component.
#pragma once

namespace borelith::detail {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace borelith::detail
