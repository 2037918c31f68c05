#!/bin/sh
# `korva features 0` as a new user runs it, checked for the ids it lists at
# the top level, in order.
#   check_feature_list.sh KORVA_TOOL groups   the trigger, line, pulse, timer,
#       image-processing, acquisition, counter, event and action-sender ids
#       appear exactly, in list order (other ids may stand between them);
#   check_feature_list.sh KORVA_TOOL all      exactly the whole list.
set -eu
korva="$1"
mode="$2"

# Every camera feature id in list order.
order="1445 501 1407 339 507 506 500 1412 503 504 505 530 1418 1409 1428 1449 300 1446 1497 1010 332 264 266
1448 1198 251 263 1432 1444 370 372 371 1494 1495 1496 265 509 200 202 201 203 212 227 235 239 600 601 602 610
611 614 616 617 615 236 220 225 1102 252 254 512 511 303 250 249 248 531 1103 255 299 301 1148 1149 333 334 335
336 337 338 261 262 340 256 343 344 347 348 349 350 351 352 353 354 345 346 359 360 361 362 342 341 620 513 514
274 275 276 519 520 521 522 523 524 525 526 533 363 364 415 418 419 508 365 366 367 368 369 373 374 375 376 377
378 379 380 381 382 383 384 385 386 387 388 389 390 391 280 281 282 283 284 285 286 287 392 395 396 397 400 401
420 421 422 423 424 430 431 432 433 434 435 436 437 438 439 402 403 404 405 268 1447"

groups=" 200 201 202 203 212 365 220 225 343 344 345 346 347 348 349 363 366 367 368 369 389 350 351 352
379 380 381 382 383 384 385 386 387 388 420 421 422 423 424 519 520 521 522 523
274 275 276 282 283 284 285 286 287 340 615 359 360 361 362 364 415 402 403 405 404 418 419 616 617
252 255 299 301 333 334 335 336 337 338 341 342 524 525 526 533 1102 1103 1148 1149
353 354 373 374 375 376 377 378 430 431 432 433 434 435 436 437 438 439 "

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$korva" features 0 >"$out"
# Top-level feature lines: the id, two blanks, the description.
listed="$(grep -E '^[0-9]+  ' "$out" | cut -d' ' -f1 | tr '\n' ' ')"

want=""
case "$mode" in
  groups)
    for id in $order; do
      case "$groups" in *" $id "*) want="$want$id " ;; esac
    done
    got=""
    for id in $listed; do
      case "$groups" in *" $id "*) got="$got$id " ;; esac
    done
    ;;
  all)
    for id in $order; do want="$want$id "; done
    got="$listed"
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

if [ "$got" != "$want" ]; then
  echo "korva features 0 listed:" >&2
  echo "$got" >&2
  echo "expected:" >&2
  echo "$want" >&2
  exit 1
fi
echo "$(echo "$want" | wc -w) features in list order"
