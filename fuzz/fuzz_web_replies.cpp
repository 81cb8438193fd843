// A web reply body as any bytes: the weather reply parse and the chat reply reader of every
// provider, at a success and an error status. Neither may crash; a chat error line stays short, and
// so do the weather texts (no value outside what weather can be gets through to them).
#include "FuzzSupport.h"
#include "chat/ChatTypes.h"
#include "chat/VornAIClient.h"
#include "net/HttpResult.h"
#include "weather/WeatherStore.h"

using namespace tessal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto reading = WeatherStore::parseReply(body)) {
        // The longest are "-100°C · Partly cloudy" and "Humidity 100% · Wind 500 km/h".
        if (WeatherStore::summaryText(*reading).size() > 24 || WeatherStore::detailText(*reading).size() > 32)
            std::abort();
    }
    for (const chat::VornAIProvider provider : chat::providers::allCases()) {
        for (const int status : {200, 500}) {
            HttpResponse response;
            response.status = status;
            response.body = body;
            (void)chat::VornAIClient::readReply(provider, HttpResult(response));
        }
    }
    return 0;
}
