#include "result_codes.h"

#include <VRX4620.h>

#include <array>
#include <string_view>

namespace vrxctl {
namespace {

struct KnownResult {
    int code;
    std::string_view name;
    std::string_view sentence;
};

constexpr std::array KNOWN_RESULTS{
    KnownResult{DEV_OK, "DEV_OK", "the board carried out the request"},
    KnownResult{DEV_ERR_BAD_RESPONSE, "DEV_ERR_BAD_RESPONSE",
                "the board answered, but with a response that could not be accepted (wrong length, or a "
                "refusal with status 0)"},
    KnownResult{DEV_ERR_NOT_CONNECTED, "DEV_ERR_NOT_CONNECTED", "the serial link to the board is not open"},
    KnownResult{DEV_ERR_WRITE_FAILED, "DEV_ERR_WRITE_FAILED", "the request could not be written to the serial port"},
    KnownResult{DEV_ERR_TIMEOUT, "DEV_ERR_TIMEOUT", "the board did not answer within one second"},
    KnownResult{DEV_ERR_THREAD_START, "DEV_ERR_THREAD_START", "the library could not start its receiver thread"},
    KnownResult{DEV_ERR_ARGUMENT_RANGE, "DEV_ERR_ARGUMENT_RANGE", "the library refused a value as out of range"},
    KnownResult{DEV_ERR_NULL_POINTER, "DEV_ERR_NULL_POINTER", "the library was handed a null pointer"},
};

constexpr int FIRST_MCU_STATUS = 2;
constexpr int LAST_MCU_STATUS = 255;

}  // namespace

ResultDescription DescribeResult(int result_code) {
    for (const KnownResult& known : KNOWN_RESULTS) {
        if (known.code == result_code) {
            return {std::string(known.name), std::string(known.sentence)};
        }
    }
    if (result_code >= FIRST_MCU_STATUS && result_code <= LAST_MCU_STATUS) {
        return {"MCU status " + std::to_string(result_code), "the board refused the request"};
    }
    return {"result " + std::to_string(result_code), "the library returned a result it does not document"};
}

}  // namespace vrxctl
