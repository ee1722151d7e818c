% goskaveld: nearest destination points against brute force.
1;

function [best, dist] = brute_force (src, dest)
  best = zeros (1, columns (src));
  dist = zeros (1, columns (src));
  for i = 1:columns (src)
    [dist(i), best(i)] = min (sum ((dest - src(:, i)) .^ 2, 1));
  end
end

function check (src, dest)
  [index, sqDist] = goskaveld (src, dest);
  [~, expected] = brute_force (src, dest);
  assert (sqDist, expected);  % exactly: the same sums in the same order
  assert (sum ((dest(:, index) - src) .^ 2, 1), expected);
  assert (goskaveld (src, dest), index);  % one output
end

rand ('state', 1);
randn ('state', 1);
uniform = rand (3, 2000);
clustered = [0.01 * randn(3, 700) + [1; 1; 1], 0.001 * randn(3, 700), 5 * randn(3, 600)];
duplicates = floor (4 * rand (3, 1500));
queries = 2 * rand (3, 700) - 0.5;
for dest = {uniform, clustered, duplicates}
  check (queries, dest{1});
  check (dest{1}, dest{1});
end
% dest = src: each point finds itself.
[index, sqDist] = goskaveld (uniform, uniform);
assert (index, 1:2000);
assert (sqDist, zeros (1, 2000));
% Duplicates: one of them, at distance 0.
[index, sqDist] = goskaveld ([1; 2; 3], [0 1 1 5; 0 2 2 5; 0 3 3 5]);
assert (ismember (index, [2 3]) && sqDist == 0);
% 2^53 and 2^53 + 2 cannot be split in half (the middle rounds onto 2^53).
big = 2 ^ 53;
dest = [big, big + 2, big + 4, big + 6, big + 2; 0 0 0 0 1; 0 0 0 0 0];
check ([big - 8, big, big + 1, big + 2, big + 3, big + 6, big + 100; 0 0 0 0 1 2 1; 0 1 0 0 0 0 0], dest);
check ([big; 0; 0], [big big + 2; 0 0; 0 0]);
% No source points: 1 x 0 results.
[index, sqDist] = goskaveld (zeros (3, 0), dest);
assert (size (index), [1 0]);
assert (size (sqDist), [1 0]);

m = 'goskaveld';
assert_mex_error (@() goskaveld (uniform), m, 'Two inputs required.');
try
  [a, b, c] = goskaveld (uniform, uniform);
  error ('three outputs accepted');
catch err
  assert (err.message, 'goskaveld: One or two outputs required.');
end
try
  goskaveld (uniform, uniform);  % no output asked for
  error ('accepted a call without outputs');
catch err
  assert (err.message, 'goskaveld: One or two outputs required.');
end
bad = {
  {single(uniform), uniform},    'First arg must be a real 3xM array.'
  {zeros(3, 2, 2), uniform},     'First arg must be a real 3xM array.'
  {uniform + 1i, uniform},       'First arg must be a real 3xM array.'
  {uniform(1:2, :), uniform},    'First arg must be a real 3xM array'
  {uniform, int16(uniform)},     'Second arg must be a real 3xN array'
  {uniform, sparse(uniform)},    'Second arg must be a real 3xN array'
  {uniform, uniform'},           'Second arg must be a real 3xN array'
  {uniform, zeros(3, 0)},        'Second arg must hold at least one point.'
  {[0 1; 0 NaN; 0 0], uniform},  'Column 2 of the first arg holds a coordinate that is not finite.'
  {uniform, [0 0 1; 0 0 0; 0 -Inf 0]}, 'Column 2 of the second arg holds a coordinate that is not finite.'
};
for k = 1:rows (bad)
  assert_mex_error (@() nthargout (1, @goskaveld, bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
