/*
 * Reads one option value through StringValue and converts it to a frequency in Hz or an IQ sample
 * format; a text that does not parse leaves an error naming the option and the rejected text.
 */
#include "iq_args.h"

#include "sdr_units.h"

namespace varlo {

bool FrequencyValue(ArgCursor& args, const std::string& name, double& out, std::string& error) {
    std::string text;
    if (!StringValue(args, name, text, error))
        return false;
    if (!ParseFrequency(text, out)) {
        error =
            name + " takes a frequency in Hz or with k or M (439.9875M, 2.4M), not '" + text + "'";
        return false;
    }
    return true;
}

bool IqFormatValue(ArgCursor& args, const std::string& name, IqFormat& out, std::string& error) {
    std::string text;
    if (!StringValue(args, name, text, error))
        return false;
    if (!ParseIqFormat(text, out)) {
        error = name + " takes cu8, cs8, cs16 or cf32, not '" + text + "'";
        return false;
    }
    return true;
}

}  // namespace varlo
