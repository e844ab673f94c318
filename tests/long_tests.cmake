# Included by CTest after the discovered tests: longer time-outs for the few
# tests that wait through the program's own real waits.
set_tests_properties("AutomaticFaults.AnInvoiceStillInProcessingIsFiledAsFailedAndTheRunGoesOn" PROPERTIES TIMEOUT 240)
set_tests_properties("AutomaticCutCycle.ALockHeldFortySecondsFromTheStatusStepOn" PROPERTIES TIMEOUT 240)
