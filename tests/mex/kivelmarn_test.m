% kivelmarn: front propagation against a dense Dijkstra (Octave 7 has no
% shortestpath), edge cases and refusals.
1;

function [D, S] = dense_dijkstra (W, starts, ends, H)
  % The same propagation written plainly: W(c, a) is the edge a -> c.
  n = rows (W);
  D = 1e9 * ones (n, 1);
  S = ones (n, 1);
  D(starts + 1) = 0;
  S(starts + 1) = 0;
  if (isempty (H))
    H = zeros (n, 1);
  end
  while (any (S == 0))
    open = find (S == 0);
    [~, k] = min (D(open) + H(open));
    a = open(k);
    S(a) = -1;
    [c, ~, w] = find (W(:, a));
    for e = 1:numel (c)
      nd = D(a) + w(e);
      if (S(c(e)) == 1)
        S(c(e)) = 0;
        D(c(e)) = nd;
      elseif (D(c(e)) > nd)
        D(c(e)) = nd;
      end
    end
    if (any (ends == a - 1))
      break;
    end
  end
end

function D = distances (varargin)
  D = kivelmarn (varargin{:});  % one output asked for
end

function W = random_graph (n, degree, seed)
  rand ('state', seed);
  from = repmat ((1:n)', degree, 1);
  to = randi (n, n * degree, 1);
  keep = from != to;
  W = sparse (to(keep), from(keep), 0.1 + rand (nnz (keep), 1), n, n);
end

% Random 200-node graphs, one and several starts, against the reference.
for seed = 1:4
  W = random_graph (200, 3, seed);
  for starts = {0, [17 4 150], []}
    [D, S] = kivelmarn (W, starts{1}, [], Inf);
    [Dr, Sr] = dense_dijkstra (W, starts{1}, [], []);
    assert (D, Dr, 1e-12);
    assert (S, Sr);
  end
end

% A path 0 - 1 - 2 - 3 (weights 1): the end point's neighbours are relaxed
% and left open; nb_iter_max counts extractions; 0 leaves the starts open.
P = sparse ([2 1 3 2 4 3], [1 2 2 3 3 4], 1, 4, 4);
[D, S] = kivelmarn (P, 0, 1, Inf);
assert (D', [0 1 2 1e9]);
assert (S', [-1 -1 0 1]);
[D, S] = kivelmarn (P, 0, [], 2);
assert ([D'; S'], [0 1 2 1e9; -1 -1 0 1]);
[D, S] = kivelmarn (P, [0 3], [], 0);
assert ([D'; S'], [0 1e9 1e9 0; 0 1 1 0]);
[D, S] = kivelmarn (P, [], [], Inf);
assert ([D'; S'], [1e9 * ones(1, 4); ones(1, 4)]);
% nb_iter_max Inf, or anything from n on, means no limit; below 0 none.
for limit = [Inf 4 1e300]
  [D, S] = kivelmarn (P, 0, [], limit);
  assert ([D'; S'], [0 1 2 3; -1 -1 -1 -1]);
end
[D, S] = kivelmarn (P, 0, [], -Inf);
assert ([D'; S'], [0 1e9 1e9 1e9; 0 1 1 1]);
% Start and end points: every element of a vector of either orientation.
[D, S] = kivelmarn (P, [0; 3], [], Inf);
assert (D', [0 1 1 0]);
[D, S] = kivelmarn (P, 0, [5; 2], Inf);  % 5 names no point: it never ends
assert (S', [-1 -1 -1 0]);
% One output: D alone (S lives in a temporary).
assert (kivelmarn (P, 2, [], Inf), [2; 1; 0; 1]);

% A*: with a consistent heuristic (straight-line distance to the end on a
% geometric graph) the end's distance is Dijkstra's, and fewer points finish.
rand ('state', 9);
xy = rand (300, 2);
[i, j] = find (triu (sqrt ((xy(:, 1) - xy(:, 1)') .^ 2 + (xy(:, 2) - xy(:, 2)') .^ 2) < 0.12, 1));
len = sqrt (sum ((xy(i, :) - xy(j, :)) .^ 2, 2));
G = sparse ([i; j], [j; i], [len; len], 300, 300);
target = 299;
H = sqrt (sum ((xy - xy(target + 1, :)) .^ 2, 2));
[Dd, Sd] = kivelmarn (G, 0, target, Inf);
[Da, Sa] = kivelmarn (G, 0, target, Inf, H);
assert (Dd(target + 1) < 1e9);
assert (Da(target + 1), Dd(target + 1), 1e-12);
assert (nnz (Sa == -1) < nnz (Sd == -1));
[Dr, Sr] = dense_dijkstra (G, 0, target, H);
assert (Da(target + 1), Dr(target + 1), 1e-12);
% An empty H is no heuristic; H is read only as the fifth of exactly five.
assert (kivelmarn (G, 0, target, Inf, []), Dd);

% An inconsistent heuristic: a finished point is improved, with a warning.
%   0 -> 1 (3), 0 -> 2 (1), 2 -> 1 (1); H puts 2 behind 1.
I = sparse ([2 3 2], [1 1 3], [3 1 1], 3, 3);
lastwarn ('');
shown = evalc ('[D, S] = kivelmarn (I, 0, [], Inf, [0; 0; 10]);');
assert (strncmp (shown, 'warning: The update is not monotone', 35));
assert (D', [0 2 1]);
assert (lastwarn (), 'The update is not monotone');

% Refusals, argument counts first.
m = 'kivelmarn';
assert_mex_error (@() distances (P, 0, []), m, '4 or 5 input arguments are required.');
try
  kivelmarn (P, 0, [], Inf);  % no output asked for
  error ('accepted a call without outputs');
catch err
  assert (err.message, 'kivelmarn: 1 or 2 output arguments are required.');
end
assert_mex_error (@() distances (P, [1 1], [], Inf), m, 'start_points should not contain duplicates.');
bad = {
  {full(P), 0, [], Inf},            'W must be a real sparse double n x n matrix.'
  {P(:, 1:3), 0, [], Inf},          'W must be a real sparse double n x n matrix.'
  {P * 1i, 0, [], Inf},             'W must be a real sparse double n x n matrix.'
  {sparse(true(2)), 0, [], Inf},    'W must be a real sparse double n x n matrix.'
  {P, 4, [], Inf},                  'start_points(1) = 4 is not a point index in 0..3.'
  {P, [0 -1], [], Inf},             'start_points(2) = -1 is not a point index in 0..3.'
  {P, NaN, [], Inf},                'start_points(1) = nan is not a point index in 0..3.'
  {P, int32(0), [], Inf},           'start_points must be a real double array.'
  {P, sparse(0), [], Inf},          'start_points must be a real double array.'
  {sparse(0, 0), 0, [], Inf},       'start_points(1) = 0: W has no points.'
  {P, 0, NaN, Inf},                 'end_points(1) = nan is not a point index.'
  {P, 0, [1 Inf], Inf},             'end_points(2) = inf is not a point index.'
  {P, 0, single(1), Inf},           'end_points must be a real double array.'
  {P, 0, [], NaN},                  'nb_iter_max must not be NaN.'
  {P, 0, [], []},                   'nb_iter_max must be a number.'
  {P, 0, [], {1}},                  'nb_iter_max must be a number.'
  {P, 0, [], Inf, ones(4, 2)},      'H must be of size n x 1.'
  {P, 0, [], Inf, ones(1, 4)},      'H must be of size n x 1.'
  {P, 0, [], Inf, single(ones(4, 1))}, 'H must be a real double array.'
  {P, 0, [], Inf, sparse(ones(4, 1))}, 'H must be a real double array.'
};
for k = 1:rows (bad)
  assert_mex_error (@() distances (bad{k, 1}{:}), m, bad{k, 2});
end
disp PASS
