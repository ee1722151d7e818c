% bulmarest against Octave's own way of doing the same: pad the image by
% indexing (mirror padding, the default edges "reflect1"), conv2 'valid',
% subsample. One row per filter size, 3 x 3 to 15 x 15, at step 1 on a
% 600 x 900 and a 1024^2 image; then "circular" edges and step [2 2] with a
% 5 x 5 binomial filter. Each pair of times is measured alternately, the
% median of each kept, so that a change in the machine's load falls on both.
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

function [t, t_base] = paired_times (f, f_base, repeats)
  % Medians of alternate runs of f and f_base, after a warm-up of each.
  f (); f_base ();
  times = zeros (repeats, 2);
  for k = 1:repeats
    start = tic (); f (); times(k, 1) = toc (start);
    start = tic (); f_base (); times(k, 2) = toc (start);
  end
  t = median (times(:, 1));
  t_base = median (times(:, 2));
end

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
    [t, t_base] = paired_times (@() bulmarest (I, F), @() octave_reduce (I, F, 'reflect1', [1 1]), 15);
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
    [t, t_base] = paired_times (@() bulmarest (I, F, r, s), @() octave_reduce (I, F, r, s), 9);
    printf ('bulmarest %s, step [%d %d], 5 x 5 binomial\n', r, s);
    bench_ratio (sprintf ('bulmarest %s [%d %d]', r, s), t, 'padding + conv2 + subsampling', t_base);
    fprintf ('  floor (copy module): %.3gx the time of padding + conv2 + subsampling\n', t_copy / t_base);
  end
end
