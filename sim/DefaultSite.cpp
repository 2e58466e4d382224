#include "sim/SiteFile.h"

const char* const DefaultSiteText = R"(# The built-in site: a kind-1 root, a kind-1 slave and a kind-2 slave.

panel 10300000
lines ok
zone 1-11
zone 12 armed
zone 13-19
zone 20 blocked
device 1-2 smoke zone 1
device 3-4 smoke zone 2
device 5-6 smoke zone 3
device 7-8 smoke zone 4
device 9-10 smoke zone 5
device 11-12 smoke zone 6
device 13-14 smoke zone 7
device 15-16 smoke zone 8
device 17-18 smoke zone 9
device 19-20 smoke zone 10
device 21 smoke zone 11 dust 35
device 22 smoke zone 11 smoke 9
device 23-24 smoke zone 12
device 25-26 heat zone 13
device 27-28 heat zone 14 temp 24
device 29-30 heat zone 15
device 31-32 heat zone 16 temp 20
device 33-34 plain zone 17
device 35 plain zone 18
device 36 plain zone 18 blocked
device 37 plain zone 19 status 9
device 38 plain zone 19
device 39-40 plain zone 20

panel 10300001 master 10300000
lines ok
zone 1-6
device 1-2 smoke zone 1
device 3-4 smoke zone 2
device 5-6 smoke zone 3
device 7-8 smoke zone 4
device 9-10 heat zone 5
device 11-12 plain zone 6

panel 10310005 master 10300000
lines ok
zone 1-8
device 1-5 smoke zone 1
device 6-10 smoke zone 2
device 11-15 smoke zone 3
device 16-23 heat zone 4
device 128-139 plain zone 5
device 512-515 plain zone 6
device 516-517 plain zone 7 status 9
device 518-519 plain zone 7
device 640-643 plain zone 8
)";
