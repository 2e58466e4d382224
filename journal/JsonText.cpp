#include "journal/JsonText.h"

std::string JsonText(const JsonObject& json)
{
    return json.dump(-1, ' ', false, JsonObject::error_handler_t::replace);
}
