% bulmarest: argument checks in order with their texts, results against index
% padding + conv2 'valid' + subsampling, and the handlers padding cannot
% express (ereflect, dont-compute) against a per-sample Octave loop.
1;
rand ('seed', 25);
randn ('seed', 25);
m = 'bulmarest';
I = rand (8, 8);
F = rand (3, 3);

% --- checks, in order
assert_mex_error (@() bulmarest (), m, 'requres at least 2 args.');
assert_mex_error (@() bulmarest (I), m, 'requres at least 2 args.');
image_text = 'IMAGE arg must be a non-sparse double float matrix.';
filter_text = 'FILTER arg must be non-sparse double float matrix.';
for bad = {single(I), I + 1i, sparse(I), uint8(I), 'abcd', true(4), {I}}
  assert_mex_error (@() bulmarest (bad{1}, F), m, image_text);
  assert_mex_error (@() bulmarest (I, bad{1}), m, filter_text);
end
assert_mex_error (@() bulmarest (single (I), 'x'), m, image_text);  % IMAGE first
[text, message] = capture_output ('bulmarest (rand (2, 5), ones (3, 3))');
assert (text, "Filter: [3 3], Image: [2 5]\n");
assert (message, [m ': FILTER dimensions larger than IMAGE dimensions.']);
[text, message] = capture_output ('bulmarest (I, rand (9, 1), 5)');  % before EDGES
assert (text, "Filter: [9 1], Image: [8 8]\n");
assert (message, [m ': FILTER dimensions larger than IMAGE dimensions.']);
assert_mex_error (@() bulmarest (I, F, 5), m, 'EDGES arg must be a string.');
step_cases = {'ab', 'STEP arg must be a double float matrix.'; single([1 1]), 'STEP arg must be a double float matrix.';
              [1 1] + 1i, 'STEP arg must be a double float matrix.'; [1 2 3], 'STEP arg must contain two elements.';
              [], 'STEP arg must contain two elements.'};
for v = [0 -1 0.99 NaN Inf -Inf 2^31 1e300]
  step_cases(end+1, :) = {[1 v], 'STEP values must be greater than zero.'};
end
for k = 1:rows (step_cases)
  assert_mex_error (@() bulmarest (I, F, 'zero', step_cases{k, :}), m, step_cases{k, 2});
end
start_text = 'START values must lie between 1 and the image dimensions.';
assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], 'ab'), m, 'START arg must be a double float matrix.');
assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], 1), m, 'START arg must contain two elements.');
for v = {[0 1], [1 9], [NaN 1], [1 Inf], [-2^40 1], [0.5 1]}
  assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], v{1}), m, start_text);
end
stop_text = 'STOP values must lie between START and the image dimensions.';
assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], [1 1], 'ab'), m, 'STOP arg must be double float matrix.');
assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], [1 1], [8 8 8]), m, 'STOP arg must contain two elements.');
for v = {[9 8], [8 9], [NaN 8], [1 1] * 2^32, [1 -Inf]}
  assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], [1 1], v{1}), m, stop_text);
end
assert_mex_error (@() bulmarest (I, F, 'zero', [1 1], [4 4], [2 8]), m, stop_text);
assert (size (bulmarest (I, F, 'zero', [1 1], [4 4], [3 8])), [0 5]);  % STOP = START - 1: no rows
% An unknown name (after the cut to 14 characters) is refused with the list.
options = "\n  Options are: dont-compute, zero, repeat, reflect1, reflect2, qreflect2, extend, ereflect";
assert_mex_error (@() bulmarest (I, F, 'reflect3'), m, ["'reflect3' is not the name of a valid edge-handler!" options]);
assert_mex_error (@() bulmarest (I, F, 'dont-computeXYZ'), m, ...
                  ["'dont-computeXY' is not the name of a valid edge-handler!" options]);
assert_mex_error (@() bulmarest (I, F, ''), m, ["'' is not the name of a valid edge-handler!" options]);
% A name is compared whole: an embedded NUL ends nothing (and shows as \x00).
assert_mex_error (@() bulmarest (I, F, ['reflect1' 0 'xyz']), m, ...
                  ['''reflect1\x00xyz'' is not the name of a valid edge-handler!' options]);
assert_mex_error (@() bulmarest (I, F, ['zero' 0]), m, ['''zero\x00'' is not the name of a valid edge-handler!' options]);
% The checks before the name come first; the name comes before the result.
assert_mex_error (@() bulmarest (I, F, 'bogus', [0 1]), m, 'STEP values must be greater than zero.');

% --- against index padding + conv2 'valid' + subsampling
function R = padded_reduce (I, F, rule, step, start, stop)
  [X, Y] = size (F);
  P = pyramid_extend (I, floor ([X Y] / 2), [X Y] - 1 - floor ([X Y] / 2), rule);
  C = conv2 (P, rot90 (F, 2), 'valid');
  R = C(start(1):step(1):stop(1), start(2):step(2):stop(2));
end

rules = {'zero', 'repeat', 'reflect1', 'reflect2', 'qreflect2', 'extend', 'circular'};
filters = {[3 3], [4 5], [5 2], [1 4], [2 1], [7 6]};
images = {[13 11], [9 10]};
for f = 1:numel (filters)
  for g = 1:numel (images)
    sz = images{g};
    fs = filters{f};
    A = randn (sz);
    H = randn (fs);
    for r = 1:numel (rules)
      for step = 1:3
        for start = 1:2
          st = [step, 4 - step];
          s0 = [start, 3 - start];
          stop = sz - [0, start - 1];
          what = sprintf ('%s %dx%d step [%d %d] start [%d %d]', rules{r}, fs, st, s0);
          assert_close (bulmarest (A, H, rules{r}, st, s0, stop), padded_reduce (A, H, rules{r}, st, s0, stop), 1e-12, what);
        end
      end
      % A filter as large as the image, in one axis and in both.
      B = randn (fs(1), fs(2) + 3);
      assert_close (bulmarest (B, H, rules{r}), padded_reduce (B, H, rules{r}, [1 1], [1 1], size (B)), 1e-12, ...
                   [rules{r} ' as large as the image']);
      B = randn (fs);
      assert_close (bulmarest (B, H, rules{r}, [2 1]), padded_reduce (B, H, rules{r}, [2 1], [1 1], fs), 1e-12, ...
                   [rules{r} ' as large as the image in both']);
    end
  end
end

% Extend reflects corners through the corner sample; padding one axis after
% the other (the one-axis rule applied twice) gives another value there.
A = randn (6, 7);
H = randn (5, 5);
R = bulmarest (A, H, 'extend');
twice = pyramid_extend (pyramid_extend (A, [2 0], [2 0], 'extend'), [0 2], [0 2], 'extend');
sequential = conv2 (twice, rot90 (H, 2), 'valid');
assert_close (R(3:4, 3:5), sequential(3:4, 3:5), 1e-12, 'extend away from corners');
assert (abs (R(1, 1) - sequential(1, 1)) > 1e-6);

% --- every rule against the per-sample Octave loop (also ereflect and
% dont-compute, and filters as large as the image)
cases = {[7 9], [3 4], [1 1], [2 2], [7 9];
         [6 5], [3 3], [2 1], [1 2], [6 5];
         [5 6], [5 6], [1 1], [1 1], [5 6];
         [8 8], [4 3], [3 2], [2 3], [7 8]};
all_rules = {'dont-compute', 'zero', 'repeat', 'reflect1', 'reflect2', 'qreflect2', 'extend', 'ereflect'};
for c = 1:rows (cases)
  [sz, fs, st, s0, stop] = cases{c, :};
  A = randn (sz);
  H = randn (fs);
  for r = 1:numel (all_rules)
    assert_close (bulmarest (A, H, all_rules{r}, st, s0, stop), ...
                 pyramid_naive ('reduce', A, H, all_rules{r}, st, s0, stop), 1e-12, [all_rules{r} ' per sample']);
  end
end
% reflect1 and ereflect agree for a symmetric filter away from the edges.
H = [1 2 1]' * [1 4 6 4 1] / 64;
A = randn (12, 12);
R1 = bulmarest (A, H, 'reflect1');
Re = bulmarest (A, H, 'ereflect');
assert_close (Re(3:10, 4:9), R1(3:10, 4:9), 1e-12, 'ereflect inside');
assert (max (max (abs (Re(1, :) - R1(1, :)))) > 1e-3);

% --- sizes and defaults
A = randn (8, 8);
full = bulmarest (A, F);  % reflect1, full resolution
assert_close (full, padded_reduce (A, F, 'reflect1', [1 1], [1 1], [8 8]), 1e-12, 'defaults');
assert (size (bulmarest (A, F, 'reflect1', [2 2])), [4 4]);
R = bulmarest (A, F, 'reflect1', [2 2], [2 2]);
assert (size (R), [4 4]);
assert (R, full(2:2:8, 2:2:8));
% A 1 x 1 filter of value 1 returns the image, whatever EDGES says.
for r = [all_rules, {'circular'}]
  assert (bulmarest (A, 1, r{1}), A);
end
% Empty images and filters: element counts, never data.
assert (size (bulmarest (zeros (0, 0), zeros (0, 0))), [0 0]);
assert (size (bulmarest (zeros (0, 4), zeros (0, 2), 'circular')), [0 4]);
assert (bulmarest (A, zeros (3, 0), 'zero'), zeros (8, 8));
% Non-finite image values stay where the filter reaches them.
A(4, 4) = NaN;
R = bulmarest (A, ones (3, 3), 'zero');
assert (isnan (R(3:5, 3:5)));
assert (sum (isnan (R(:))), 9);

disp PASS
