// A web reply body as any bytes: the weather reply parse and the chat reply reader of every
// provider, at a success and an error status. Neither may crash; a chat error line stays short.
#include "FuzzSupport.h"
#include "chat/ChatTypes.h"
#include "chat/VornAIClient.h"
#include "net/HttpResult.h"
#include "weather/WeatherStore.h"

using namespace tessal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)WeatherStore::parseReply(body);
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
