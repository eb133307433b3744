/*
 * Copies the volume layer's C records into owned strings, so the list from ImageVolumeDescription
 * can be freed before the cards are returned.
 */
#include "app/ingest/MountedCards.h"

#include "share/platform/volumes.h"

std::vector<MountedCard> cardsOf(const VolumeToBSDNodeInfo* volumes) {
    std::vector<MountedCard> cards;
    // A record with a null name ends the array, and a null list simply gives no cards.
    for (const VolumeToBSDNodeInfo* v = volumes; v && v->name; ++v) {
        if (!v->hasDCIM || !v->mountPoint) continue;
        MountedCard card;
        card.name = v->name;
        card.description = v->description ? v->description : "";
        card.mountPoint = v->mountPoint;
        card.device = v->bsdName ? v->bsdName : "?";
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<MountedCard> mountedCards() {
    VolumeToBSDNodeInfo* volumes = ImageVolumeDescription();
    std::vector<MountedCard> cards = cardsOf(volumes);
    FreeImageVolumeDescription(volumes);
    return cards;
}
