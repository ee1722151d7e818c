% bulmarest against Octave's own way of doing the same: pad the image by
% indexing, conv2 'valid', subsample. 1024^2 image, 5 x 5 binomial filter.
1;
rand ('seed', 1);
I = rand (1024);
b = [1 4 6 4 1] / 16;
F = b' * b;
t_copy = bench_time (@() kelvane_copy (I), 9);
t_conv = bench_time (@() conv2 (I, F, 'valid'), 9);
fprintf ('floor: copying 1024^2 into a new output %.4f s, %.3gx the time of conv2 ''valid''\n', t_copy, t_copy / t_conv);

function R = octave_reduce (I, F, rule, step)
  h = floor (size (F) / 2);
  P = I(pyramid_index (rows (I), h(1), rows (F) - 1 - h(1), rule), ...
        pyramid_index (columns (I), h(2), columns (F) - 1 - h(2), rule));
  R = conv2 (P, rot90 (F, 2), 'valid');
  if (any (step > 1))
    R = R(1:step(1):end, 1:step(2):end);
  end
end

for rule = {'reflect1', 'circular'}
  for step = {[1 1], [2 2]}
    r = rule{1};
    s = step{1};
    want = octave_reduce (I, F, r, s);
    got = bulmarest (I, F, r, s);
    assert (max (abs (got(:) - want(:))) < 1e-12);
    t_base = bench_time (@() octave_reduce (I, F, r, s), 9);
    t = bench_time (@() bulmarest (I, F, r, s), 9);
    printf ('bulmarest %s, step [%d %d]\n', r, s);
    bench_ratio (sprintf ('bulmarest %s [%d %d]', r, s), t, 'padding + conv2 + subsampling', t_base);
    fprintf ('  floor (copy module): %.3gx the time of padding + conv2 + subsampling\n', t_copy / t_base);
  end
end
