# Included by CTest after the discovered tests: longer time-outs for the few
# tests that wait through the program's own real waits.
set_tests_properties("AutomaticFaults.AnInvoiceStillInProcessingIsFiledAsFailedAndTheRunGoesOn" PROPERTIES TIMEOUT 240)
set_tests_properties("AutomaticCutCycle.ALockHeldFortySecondsFromTheStatusStepOn" PROPERTIES TIMEOUT 240)
# A cycle after one or two intakes of the real program, with a disk that fills,
# a link, or a writer that pauses six seconds with its file open.
set_tests_properties("AutomaticFullDisk.AnInvoiceIsNeverCutShortAndGoesOnceWhenSpaceIsBack"
    "AutomaticIntakeFaults.NothingALinkInTheInboxLeadsToIsSent"
    "AutomaticIntakeFaults.AWriterPausingWithItsFileOpenGetsOneWholeCopySent" PROPERTIES TIMEOUT 180)
# The try-it command: one whole cycle of the real program in real time.
set_tests_properties("FrontPage.TryItEndsWithTheSampleInvoiceInMappa4BesideItsAnswers" PROPERTIES TIMEOUT 240)
# One tick of 1,000 and one of 2,000 cycles in virtual time.
set_tests_properties("LongTickCycles.WhatWaitsForTheEventLoopDoesNotGrowWithTheCyclesOfATick" PROPERTIES TIMEOUT 300)
