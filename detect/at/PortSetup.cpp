#include "PortSetup.h"

#include "AtCommands.h"

namespace atdev {

PortSetup SetUpPort(CAtChannel& channel, int limitMs)
{
    PortSetup setup;
    setup.capabilities = channel.BringInStepFirst(limitMs);
    if (channel.MarkerRefused()) {
        // No AT+GCAP here: the fallback marker, and no capabilities to read.
        channel.UseFallbackMarker();
        channel.BringInStep(limitMs);
        setup.capabilities = AtReply();
    }
    setup.bGone = channel.IsGone();
    setup.bInStep = channel.IsInStep() && !setup.bGone;
    if (!setup.bInStep)
        return setup; // the next command tries again to come in step
    const AtReply words = channel.Run(at::Plain("ATE0V1"), limitMs);
    if (words.IsOk())
        channel.SetResultForm(ResultForm::Verbose);
    setup.bGone = words.final == AtFinal::Gone;
    setup.bInStep = channel.IsInStep();
    return setup;
}

} // namespace atdev
