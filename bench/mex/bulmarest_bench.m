% bulmarest against Octave's own way of doing the same: pad the image by
% indexing (mirror padding, the default edges "reflect1"), conv2 'valid',
% subsample. One row per filter size, 3 x 3 to 15 x 15, at step 1 on a
% 600 x 900 and a 1024^2 image; then "circular" edges and step [2 2] with a
% 5 x 5 binomial filter. The two are timed in alternate rounds of five runs
% each, and each keeps the best of its rounds' medians: a change in the
% machine's load falls on both, and a round that starts where the other's
% temporaries have moved the host allocator's thresholds (its output then
% comes from fresh pages, a page fault each) does not stand for the steady
% state of a caller's loop.
1;

function R = octave_reduce (I, F, rule, step)
  h = floor (size (F) / 2);
  P = I(pyramid_index (rows (I), h(1), rows (F) - 1 - h(1), rule), ...
        pyramid_index (columns (I), h(2), columns (F) - 1 - h(2), rule));
  R = conv2 (P, rot90 (F, 2), 'valid');
  if (any (step > 1))
    R = R(1:step(1):end, 1:step(2):end);
  end
end

function [t, t_base] = paired_times (f, f_base, rounds)
  % The best of ROUNDS medians for f and for f_base, timed in alternate
  % rounds of five runs, each round after one run that is not counted.
  runs = 5;
  medians = zeros (rounds, 2);
  fs = {f, f_base};
  for r = 1:rounds
    for which = 1:2
      fs{which} ();
      times = zeros (runs, 1);
      for k = 1:runs
        start = tic (); fs{which} (); times(k) = toc (start);
      end
      medians(r, which) = median (times);
    end
  end
  t = min (medians(:, 1));
  t_base = min (medians(:, 2));
end

% The C allocator moves its thresholds as blocks are freed, and where they
% stand decides whether the outputs of a loop of calls come from reused
% memory or from fresh pages (a page fault each, alternate calls at times):
% settle them once, so that every measurement below runs in the same steady
% state. Freeing a block larger than any used here (and below glibc's 32 MiB
% cap on the dynamic threshold) raises them above every array of the runs.
settle = zeros (1900);  % 28.9 MB
clear settle;

rand ('seed', 1);
I = rand (1024);
t_copy = bench_time (@() kelvane_copy (I), 9);
t_conv = bench_time (@() conv2 (I, ones (5) / 25, 'valid'), 9);
fprintf ('floor: copying 1024^2 into a new output %.4f s, %.3gx the time of a 5 x 5 conv2 ''valid''\n', ...
         t_copy, t_copy / t_conv);

printf ('bulmarest reflect1, step [1 1], against mirror padding + conv2 ''valid'' (ratio: the time of bulmarest over the baseline''s)\n');
printf ('  %-10s %-7s %12s %12s %8s %14s\n', 'image', 'filter', 'baseline s', 'bulmarest s', 'ratio', 'max rel. diff');
worst = 0;
for sz = {[600 900], [1024 1024]}
  I = rand (sz{1});
  for n = 3:15
    F = rand (n) - 0.3;
    want = octave_reduce (I, F, 'reflect1', [1 1]);
    got = bulmarest (I, F);
    difference = max (abs (got(:) - want(:))) / max (abs (want(:)));
    assert (difference < 1e-13, 'bulmarest %dx%d on %dx%d: relative difference %g', n, n, sz{1}, difference);
    [t, t_base] = paired_times (@() bulmarest (I, F), @() octave_reduce (I, F, 'reflect1', [1 1]), 4);
    worst = max (worst, t / t_base);
    printf ('  %-10s %-7s %12.4g %12.4g %7.3gx %14.2g\n', sprintf ('%dx%d', sz{1}), sprintf ('%dx%d', n, n), ...
            t_base, t, t / t_base, difference);
  end
end
printf ('  slowest: %.3gx the time of mirror padding + conv2 ''valid''\n', worst);

I = rand (1024);
b = [1 4 6 4 1] / 16;
F = b' * b;
for rule = {'reflect1', 'circular'}
  for step = {[1 1], [2 2]}
    r = rule{1};
    s = step{1};
    want = octave_reduce (I, F, r, s);
    got = bulmarest (I, F, r, s);
    assert (max (abs (got(:) - want(:))) < 1e-12);
    [t, t_base] = paired_times (@() bulmarest (I, F, r, s), @() octave_reduce (I, F, r, s), 3);
    printf ('bulmarest %s, step [%d %d], 5 x 5 binomial\n', r, s);
    bench_ratio (sprintf ('bulmarest %s [%d %d]', r, s), t, 'padding + conv2 + subsampling', t_base);
    fprintf ('  floor (copy module): %.3gx the time of padding + conv2 + subsampling\n', t_copy / t_base);
  end
end
