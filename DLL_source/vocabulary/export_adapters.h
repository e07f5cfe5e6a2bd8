// Calls a library export with the values of a span: a read export gets a
// pointer to each element, a write export each element's value, in order.
#pragma once

#include <VRX4620.h>

#include <cstddef>
#include <span>
#include <utility>

namespace vrxctl {

template <typename... Pointers>
int CallWithOutputs(int (*read)(Pointers...), std::span<int> values) {
    if (values.size() != sizeof...(Pointers)) {
        return DEV_ERR_NULL_POINTER;
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return read(&values[I]...);
    }(std::index_sequence_for<Pointers...>{});
}

template <typename... Inputs>
int CallWithInputs(int (*write)(Inputs...), std::span<const int> values) {
    if (values.size() != sizeof...(Inputs)) {
        return DEV_ERR_ARGUMENT_RANGE;
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return write(values[I]...);
    }(std::index_sequence_for<Inputs...>{});
}

template <auto Export>
int ReadAll(std::span<int> values) {
    return CallWithOutputs(Export, values);
}

template <auto Export>
int WriteAll(std::span<const int> values) {
    return CallWithInputs(Export, values);
}

}  // namespace vrxctl
