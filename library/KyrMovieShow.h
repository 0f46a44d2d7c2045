#pragma once
// KyrMovieShow: the movie on show and the operator's newest act, as the movie node keeps them.
//
// The operator's choices of a movie (a step, a button, a drop) are acts. Each reaches the movie
// node through an event, but not in the order it was made: a drop's event comes only once its
// files have been looked into, after the acts made meanwhile, and events fired close together
// may pass the graph in either order. So every event that the superseding hook names carries
// the act it stands for (its own id, or the earlier act of a drop fired once its files answered),
// and the movie node takes the movie an event brings only when no newer act has put a movie on
// show: the newest act wins, whichever event comes first. A drop overruled so changes nothing
// (its files do not join the list), and a listing that answered late asks, when its files are
// applied, whether a movie is on show and where it stands.
//
// Only the movie node (and its adapter) takes movies; the others ask. What threads use here
// after `main` (a drop's look ending on its own thread, an opening given up late) is never
// destroyed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// An act of the operator's whose event is fired only once an answer comes (a drop, once its
/// files have been looked into): an event id newer than every event fired by now, that places
/// the act among the others. Any thread.
uint64_t KyrMovieShow_beginAct(void);
/// Runs `fire`, which fires the event of `act` (what KyrMovieShow_beginAct gave) on this
/// thread: the event stands for the act, so acts compare as they were made.
void KyrMovieShow_fireAct(uint64_t act, const std::function<void()> &fire);
/// The event `eventId` is an operator's choice (the superseding hook): it stands for the act
/// being fired on this thread, else for itself. Any thread.
void KyrMovieShow_choiceFired(uint64_t eventId);
/// The act the event `eventId` stands for: the act it was fired for, else the event itself.
/// Any thread.
uint64_t KyrMovieShow_actOf(uint64_t eventId);

/// Whether a movie was put on show by an act made after `act`: the act's event changes
/// nothing. A choice that put no movie on show (a step on an empty list), the start and a
/// listing that answered late overrule nothing. Any thread; asked early (a drop's look as it
/// ends) and again by the drop's event, once every event before it has passed the movie node.
bool KyrMovieShow_isOverruled(uint64_t act);
/// Whether the event `eventId` changes the movie: false for an event of an overruled act and
/// for a late listing's that keeps the movie on show. Any thread.
bool KyrMovieShow_changesMovie(uint64_t eventId);

/// The movie node, for each event `eventId` that brings it `url`: whether it opens the movie.
/// It does unless the event changes no movie (KyrMovieShow_changesMovie); a movie it opens is
/// on show from now on, and an operator's act that put it there is the newest act taken.
/// An empty URL (the list has no movie) opens nothing and changes nothing.
bool KyrMovieShow_take(uint64_t eventId, const char *url);
/// The movie node's player of the movie on show (NULL: none), and how to ask it whether it
/// failed to open (it was given up, or no decoder opens it). The movie is on show until that
/// player fails: a line about its file from another of its openings (a choice left, the
/// duration read-out) leaves it on show. The node sets another player (or NULL) before it
/// lets the player go; it is asked under the owner's lock only.
void KyrMovieShow_showPlayer(void *player, bool (*failed)(void *player));

/// The drop whose event is `eventId` brings `files`: the files that follow the folder's in the
/// play list from now on. They are the drop's own unless its act is overruled: by a newer act
/// that put a movie on show, or by one fired whose event has not reached the movie node yet
/// while the list has movies (that event comes after this one's and puts one on show). Its
/// files are then named as refused, the play list keeps the files of the drop before, and
/// its event changes no movie.
std::vector<std::string> KyrMovieShow_takeDrop(uint64_t eventId, const std::vector<std::string> &files);

/// A listing that answered late applies its files in the event `eventId`: the URL of the movie
/// on show (playing or paused), which the event then keeps, or empty when none is (the
/// listing's files fill the list, and its choice leaves no choice whose event has not reached
/// the movie node yet: KyrMovieFile_fillsTheList). Its event holds the movie node, so nothing
/// is taken meanwhile.
std::string KyrMovieShow_keepOnShow(uint64_t eventId);
/// Where the movie on show stands once the folder's files `before` became `after`: its place
/// among the folder's files, or after them among the dropped ones; 0 when it is in neither.
int64_t KyrMovieShow_placeAfterListing(const std::string &onShow, const std::vector<std::string> &before,
                                       const std::vector<std::string> &after);

/// The movie node's instance is finished: no movie is on show, no player shows one, and no
/// act was taken.
void KyrMovieShow_forget(void);

/// The URL of the movie on show, or empty when none is. Any thread.
std::string KyrMovieShow_movieOnShow(void);
