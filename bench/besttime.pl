#!/usr/bin/perl
# Best (least) wall time of a command over N runs, in milliseconds with one
# decimal: besttime.pl N COMMAND [ARGS...]. The command's output is dropped;
# a run that fails ends the script with its status.
use strict;
use warnings;
use Time::HiRes qw(time);
my $runs = shift @ARGV;
my $best;
for (1 .. $runs) {
    my $start = time;
    my $pid = fork() // die "besttime: fork: $!\n";
    if ($pid == 0) {
        open(STDOUT, '>', '/dev/null');
        open(STDERR, '>', '/dev/null');
        exec { $ARGV[0] } @ARGV or exit 127;
    }
    waitpid($pid, 0);
    my $status = $? >> 8;
    die "besttime: $ARGV[0] failed with status $status\n" if $? != 0;
    my $took = (time - $start) * 1000;
    $best = $took if !defined $best || $took < $best;
}
printf "%.1f\n", $best;
