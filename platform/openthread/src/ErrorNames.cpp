/*
 * Maps an otError code to a short readable name by searching a fixed table in order. Codes not in
 * the table share one fallback name.
 */
#include <openthread/error.h>
#include <openthread/thread.h>

namespace
{

struct ErrorName
{
    otError error;
    const char* name;
};

const ErrorName kNames[] = {
    {OT_ERROR_NONE, "OK"},
    {OT_ERROR_FAILED, "Failed"},
    {OT_ERROR_DROP, "Drop"},
    {OT_ERROR_NO_BUFS, "NoBufs"},
    {OT_ERROR_NO_ROUTE, "NoRoute"},
    {OT_ERROR_BUSY, "Busy"},
    {OT_ERROR_PARSE, "Parse"},
    {OT_ERROR_INVALID_ARGS, "InvalidArgs"},
    {OT_ERROR_SECURITY, "Security"},
    {OT_ERROR_ADDRESS_QUERY, "AddressQuery"},
    {OT_ERROR_NO_ADDRESS, "NoAddress"},
    {OT_ERROR_ABORT, "Abort"},
    {OT_ERROR_NOT_IMPLEMENTED, "NotImplemented"},
    {OT_ERROR_INVALID_STATE, "InvalidState"},
    {OT_ERROR_NO_ACK, "NoAck"},
    {OT_ERROR_CHANNEL_ACCESS_FAILURE, "ChannelAccessFailure"},
    {OT_ERROR_DETACHED, "Detached"},
    {OT_ERROR_FCS, "FcsError"},
    {OT_ERROR_NO_FRAME_RECEIVED, "NoFrameReceived"},
    {OT_ERROR_UNKNOWN_NEIGHBOR, "UnknownNeighbor"},
    {OT_ERROR_INVALID_SOURCE_ADDRESS, "InvalidSourceAddress"},
    {OT_ERROR_ADDRESS_FILTERED, "AddressFiltered"},
    {OT_ERROR_DESTINATION_ADDRESS_FILTERED, "DestinationAddressFiltered"},
    {OT_ERROR_NOT_FOUND, "NotFound"},
    {OT_ERROR_ALREADY, "Already"},
    {OT_ERROR_IP6_ADDRESS_CREATION_FAILURE, "Ip6AddressCreationFailure"},
    {OT_ERROR_NOT_CAPABLE, "NotCapable"},
    {OT_ERROR_RESPONSE_TIMEOUT, "ResponseTimeout"},
    {OT_ERROR_DUPLICATED, "Duplicated"},
    {OT_ERROR_REASSEMBLY_TIMEOUT, "ReassemblyTimeout"},
    {OT_ERROR_NOT_TMF, "NotTmf"},
    {OT_ERROR_NOT_LOWPAN_DATA_FRAME, "NotLowpanDataFrame"},
    {OT_ERROR_LINK_MARGIN_LOW, "LinkMarginLow"},
    {OT_ERROR_GENERIC, "Generic"},
};

} // namespace

// The result is a string literal, so it stays valid for the whole program and must not be freed.
// Each call compares against up to all 34 rows.
const char* otThreadErrorToString(otError aError)
{
    // If a code were listed twice, the first row would win, because the search stops at the first
    // match.
    for (const ErrorName& entry : kNames)
    {
        if (entry.error == aError)
        {
            return entry.name;
        }
    }
    // Any value not listed above, whether a valid enum member or not, gets this name rather than
    // null.
    return "UnknownErrorType";
}
